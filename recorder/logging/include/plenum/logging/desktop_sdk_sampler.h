#pragma once
// DesktopSdkSampler: profiles the recorder process when the provider asks
// for it, and uploads the result with an HTTP PUT to the address the
// provider gave.
//
// CPU profile: `perf record` of this process for the profile duration (30 s);
// where perf is missing or cannot run (kernel.perf_event_paranoid), the
// in-process CPU profiler (gperftools' ProfilerStart/ProfilerStop, loaded
// from libprofiler when the program was not linked with it) samples the
// process instead ("captured with sample fallback"). The result is zipped
// and uploaded.
//
// Memory profile: a state machine over the heap profiler (gperftools'
// HeapProfilerStart/GetHeapProfile/HeapProfilerStop, present where tcmalloc
// is the process's allocator), the counterpart of allocation-stack logging. The first
// request arms it (checks: the entry points are bound, more than 8 GiB free
// for its journal, the profiler started); 120 s later an interim report is
// taken; the first request at least 540 s after arming takes the final one
// and stops the profiler; uncollected profiling stops after 1800 s (the
// 120 s and 1800 s waits scaled by the development speed factor). Each
// arming has a generation, so a stale timer does nothing. One collection at
// a time (a second one is skipped); the disarm waits for a running one.
// Each report (memory_profile_report.h, with the profile's sites) is
// zipped and uploaded.
//
// Temporary files live in the private runtime folder, each call with fresh
// names, and are removed before the call returns (the heap profiler's own
// journal when it stops). startCpuProfile blocks its caller (a background
// queue) until the upload has ended; memory work runs on the memory queue.
// Every outcome is a log line (category "DesktopSdkSampler"); nothing is
// reported to the host. Thread-safe.

#include <chrono>
#include <filesystem>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/executor.h"
#include "plenum/logging/plenum_logger.h"

namespace base {
class HttpClient;
}

namespace plenum {

// gperftools' CPU profiler (profiler.h), or none when the process lacks it.
struct CpuProfilerEntryPoints {
  std::function<bool(const std::string& file)> start;
  std::function<void()> stop;
  // Bound from the process's global symbols; none unless all are there.
  static std::optional<CpuProfilerEntryPoints> bind();
};

// gperftools' heap profiler (heap-profiler.h).
struct HeapProfilerEntryPoints {
  std::function<void(const std::string& prefix)> start;
  std::function<bool()> running;
  std::function<std::string()> profile;  // GetHeapProfile's text
  std::function<void()> stop;
  static std::optional<HeapProfilerEntryPoints> bind();
};

class DesktopSdkSampler : public std::enable_shared_from_this<DesktopSdkSampler> {
 public:
  static constexpr std::chrono::seconds kInterimDelay{120};
  static constexpr std::chrono::seconds kFinalThreshold{540};
  static constexpr std::chrono::seconds kDisarmTimeout{1800};
  // More than this must be free for the heap profiler's journal (8 GiB).
  static constexpr std::uint64_t kMinimumFreeDisk = 8589934591ull;

  struct Dependencies {
    std::shared_ptr<base::HttpClient> http;
    std::shared_ptr<LogContext> logContext;
    // The private folder of the temporary files; nothing when it cannot be had.
    std::function<std::optional<std::filesystem::path>()> tempDir;
    // Serial ("DesktopSdkMemoryProfilingQueue").
    std::shared_ptr<base::Executor> memoryQueue;
    std::string perfProgram = "/usr/bin/perf";
    std::chrono::seconds profileDuration{30};
    // The in-process profilers; bound from the process (dlsym) when unset.
    std::optional<CpuProfilerEntryPoints> cpuProfiler;
    std::optional<HeapProfilerEntryPoints> heapProfiler;
    // Bytes available on the temporary folder's volume; statvfs when unset.
    std::function<std::optional<std::uint64_t>()> freeDiskBytes;
    // Runs the waits of the CPU fallback (a queue other than the caller's);
    // a queue of its own when unset.
    std::shared_ptr<base::Executor> timers;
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
  void armMemoryProfiling(const std::string& uploadUrl);
  void collectMemoryProfile(const std::string& uploadUrl, bool finalize, double elapsedSeconds);
  void captureInterimMemoryProfile(const std::string& uploadUrl, std::uint64_t generation);
  void disarmMemoryProfiling(std::uint64_t generation);
  bool hasFreeDiskForAllocationJournal();
  bool captureWithInProcessProfiler(const std::filesystem::path& file);
  const std::optional<HeapProfilerEntryPoints>& heapProfiler();
  void stopHeapProfiler();
  double secondsSince(base::MonotonicTime start) const;

  Dependencies deps_;
  PlenumLogger logger_;

  std::mutex memoryStateLock_;
  std::mutex memoryCollectionLock_;
  std::optional<base::MonotonicTime> armedAt_;  // none: idle
  std::uint64_t memoryArmGeneration_ = 0;
  base::ScopedTask memoryDisarmWorkItem_;
  base::ScopedTask memoryInterimWorkItem_;
  std::optional<std::filesystem::path> journalPrefix_;
  std::once_flag heapBound_;
  std::optional<HeapProfilerEntryPoints> heap_;
};

}  // namespace plenum
