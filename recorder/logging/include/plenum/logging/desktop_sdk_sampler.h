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
// is the process's allocator), the counterpart of allocation-stack logging.
// The first request arms it (checks: the entry points are bound, room for
// the profiler's journal on its volume, the profiler started); 120 s later
// an interim report is taken; the first request at least 540 s after arming
// takes the final one and stops the profiler; uncollected profiling stops
// after 1800 s (the 120 s and 1800 s waits scaled by the development speed
// factor). Each arming has a generation, so a stale timer does nothing. One
// collection at a time (a second one is skipped); the disarm waits for a
// running one. Each report (memory_profile_report.h, with the profile's
// sites) is zipped and uploaded; a heap profile without a live block gives
// no report and no upload.
//
// The profiler's journal (the profiles it writes on its own as the heap
// grows) goes to a private folder on disk that this arming holds
// (heap_journal_folder.h), never to the runtime folder, whose tmpfs is a
// tenth of the machine's memory. What it holds is removed after each
// upload, and the folder itself when the profiler stops; journals that no
// one holds any longer (their process ended while armed) are removed at the
// next arming. Without a folder for the journal, arming fails with that
// cause ("… has no folder for the allocation journal: …").
//
// The report and the CPU profile's files live in the private runtime
// folder, each call with fresh names, and are removed before the call
// returns. startCpuProfile blocks its caller (a background queue) until the
// upload has ended; memory work runs on the memory queue.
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
#include "base/os_error.h"
#include "plenum/logging/heap_journal_folder.h"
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
  // The heap profiler writes a profile of at most 1 MiB (its buffer) each
  // time the process has allocated another GiB and each time the heap's
  // peak grows by 100 MiB. Arming asks for room for 1024 of them on the
  // journal's volume: 30 minutes of allocating over half a GiB a second.
  static constexpr std::uint64_t kHeapProfileBytes = std::uint64_t{1} << 20;
  static constexpr std::uint64_t kMinimumFreeDisk = 1024 * kHeapProfileBytes;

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
    // The root of the heap profiler's journal folders (private, on disk), or
    // why there is none; heapJournalRoot() of the environment when unset.
    std::function<base::OsResult<std::filesystem::path>()> journalRoot;
    // Bytes available on the volume of a folder; statvfs when unset.
    // Nothing: unknown, which never blocks arming.
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeDiskBytes;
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
  void uploadMemoryProfile(const std::string& report, const std::string& uploadUrl);
  void captureInterimMemoryProfile(const std::string& uploadUrl, std::uint64_t generation);
  void disarmMemoryProfiling(std::uint64_t generation);
  base::OsResult<std::filesystem::path> journalRoot();
  bool hasFreeDiskForAllocationJournal(const std::filesystem::path& root);
  // Removes the abandoned journals and makes this arming's; false (logged) without one.
  bool openJournal(const std::filesystem::path& root);
  std::optional<std::filesystem::path> journalFolder();
  void emptyJournal();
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
  std::optional<HeapJournalFolder> journal_;  // while armed
  std::once_flag heapBound_;
  std::optional<HeapProfilerEntryPoints> heap_;
};

}  // namespace plenum
