#pragma once
// DesktopSdkSampler: profiles the recorder process when the provider asks
// for it, and uploads the result with an HTTP PUT to the address the
// provider gave.
//
// CPU profile: `perf record` of this process for the profile duration (30 s),
// zipped and uploaded; without perf, or when it fails, nothing is captured
// and a warning says so. Memory profile: arming needs the allocator's stack
// logging, which this platform does not have, so every request ends with the
// "symbols unavailable" warning (the heap snapshot of memory_profile_report.h
// is what a collection would upload).
//
// Temporary files live in the private runtime folder, each call with fresh
// names, and are removed before the call returns. startCpuProfile blocks its
// caller (a background queue) until the upload has ended; memory updates go
// to the memory queue. Every outcome is a log line (category
// "DesktopSdkSampler"); nothing is reported to the host. Thread-safe.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/executor.h"
#include "plenum/logging/plenum_logger.h"

namespace base {
class HttpClient;
}

namespace plenum {

class DesktopSdkSampler : public std::enable_shared_from_this<DesktopSdkSampler> {
 public:
  struct Dependencies {
    std::shared_ptr<base::HttpClient> http;
    std::shared_ptr<LogContext> logContext;
    // The private folder of the temporary files; nothing when it cannot be had.
    std::function<std::optional<std::filesystem::path>()> tempDir;
    // Serial ("DesktopSdkMemoryProfilingQueue").
    std::shared_ptr<base::Executor> memoryQueue;
    std::string perfProgram = "/usr/bin/perf";
    std::chrono::seconds profileDuration{30};
  };

  static std::shared_ptr<DesktopSdkSampler> create(Dependencies dependencies);

  void startCpuProfile(const std::string& uploadUrl);
  // Returns at once; the work runs on the memory queue.
  void updateMemoryProfiling(const std::string& uploadUrl);

  // PUTs the file as "application/zip" and logs the outcome under `label`
  // ("profile", "memory profile"). True after a 2xx answer.
  bool uploadArchive(const std::filesystem::path& file, const std::string& uploadUrl, const std::string& label);

 private:
  explicit DesktopSdkSampler(Dependencies dependencies);
  std::optional<std::filesystem::path> captureCpuProfile();
  bool runTool(const std::string& program, const std::vector<std::string>& arguments, std::chrono::seconds timeout);
  bool zip(const std::filesystem::path& source, const std::filesystem::path& destination);
  void removeTempFile(const std::filesystem::path& path);
  void processMemoryProfilingUpdate(const std::string& uploadUrl);

  Dependencies deps_;
  PlenumLogger logger_;
};

}  // namespace plenum
