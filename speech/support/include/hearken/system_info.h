#pragma once
// SystemInfo: a one-line description of the host (system, processor, cores,
// memory) read from /etc/os-release and /proc, and the process's memory.
// Every query degrades to a fallback instead of failing. SystemInfoReporter
// writes the host line once.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "hearken/app_logger.h"

namespace hearken {

struct HostFiles {
  std::filesystem::path osRelease = "/etc/os-release";
  std::filesystem::path cpuInfo = "/proc/cpuinfo";
  std::filesystem::path memInfo = "/proc/meminfo";
  std::filesystem::path processStatus = "/proc/self/status";
};

struct SystemInfo {
  // "<system>, arch=<arch>, chip=<chip>, cores=<online>/<configured>, mem=<total>, rosetta=false"
  static std::string summary(const HostFiles& files = {});
  // A "key : value" field of /proc/cpuinfo (first processor), if present.
  static std::optional<std::string> cpuInfoField(const std::string& name, const HostFiles& files = {});
  static std::optional<std::uint64_t> currentResidentMemoryBytes(const HostFiles& files = {});
  static std::optional<std::uint64_t> peakResidentMemoryBytes(const HostFiles& files = {});
  // Bytes as the system shows memory sizes ("16 GB", "512 MB", 1024-based).
  static std::string formatMemory(std::uint64_t bytes);
};

// Writes "Host environment: " + SystemInfo::summary() at info level the
// first time logOnce() is called on this reporter. Thread-safe.
class SystemInfoReporter {
 public:
  void logOnce(const AppLogger& logger, const HostFiles& files = {});
  bool didLog() const { return didLog_.load(); }

 private:
  std::atomic<bool> didLog_{false};
};

}  // namespace hearken
