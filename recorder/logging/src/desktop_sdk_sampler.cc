#include "plenum/logging/desktop_sdk_sampler.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "base/child_process.h"
#include "base/http_client.h"
#include "base/safe_file.h"
#include "base/serial_queue.h"
#include "base/uuid.h"
#include "plenum/logging/heap_journal_folder.h"
#include "plenum/logging/memory_profile_report.h"
#include "plenum/logging/zip_item.h"
#include "plenum/utils/log_redaction.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {
namespace {

constexpr auto kUploadTimeout = std::chrono::seconds(60);
constexpr auto kZipTimeout = std::chrono::seconds(600);
// perf's own start-up and the writing of its data, beyond the profile itself.
constexpr auto kPerfSlack = std::chrono::seconds(30);

// The address as the logs show it: no user information, no query.
std::string shownAddress(const std::string& url) {
  std::string shown = redactUrl(url);
  if (auto cut = shown.find_first_of("?#"); cut != std::string::npos) shown.erase(cut);
  return shown;
}

template <class Function>
Function symbol(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

std::string fileBase(const std::shared_ptr<LogContext>& context, const char* prefix) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(context->clock().now().time_since_epoch());
  return prefix + std::to_string(seconds.count()) + "-" + base::Uuid::random().toString();
}

}  // namespace

std::optional<CpuProfilerEntryPoints> CpuProfilerEntryPoints::bind() {
  // Loaded on first use when the program was not linked with it: Debian's
  // gperftools, from the system's library folders (it stays loaded).
  if (!symbol<int (*)(const char*)>("ProfilerStart")) ::dlopen("libprofiler.so.0", RTLD_NOW | RTLD_GLOBAL);
  auto start = symbol<int (*)(const char*)>("ProfilerStart");
  auto stop = symbol<void (*)()>("ProfilerStop");
  auto flush = symbol<void (*)()>("ProfilerFlush");
  if (!start || !stop || !flush) return std::nullopt;
  return CpuProfilerEntryPoints{[start](const std::string& file) { return start(file.c_str()) != 0; },
                                [stop, flush] {
                                  flush();
                                  stop();
                                }};
}

std::optional<HeapProfilerEntryPoints> HeapProfilerEntryPoints::bind() {
  auto start = symbol<void (*)(const char*)>("HeapProfilerStart");
  auto running = symbol<int (*)()>("IsHeapProfilerRunning");
  auto profile = symbol<char* (*)()>("GetHeapProfile");
  auto stop = symbol<void (*)()>("HeapProfilerStop");
  if (!start || !running || !profile || !stop) return std::nullopt;
  return HeapProfilerEntryPoints{[start](const std::string& prefix) { start(prefix.c_str()); },
                                 [running] { return running() != 0; },
                                 [profile]() -> std::string {
                                   char* text = profile();
                                   if (!text) return {};
                                   std::string copy(text);
                                   std::free(text);
                                   return copy;
                                 },
                                 stop};
}

std::shared_ptr<DesktopSdkSampler> DesktopSdkSampler::create(Dependencies dependencies) {
  return std::shared_ptr<DesktopSdkSampler>(new DesktopSdkSampler(std::move(dependencies)));
}

DesktopSdkSampler::DesktopSdkSampler(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      logger_(deps_.logContext, std::string(kPlenumSubsystem), "DesktopSdkSampler") {}

void DesktopSdkSampler::startCpuProfile(const std::string& uploadUrl) {
  logger_.info("Desktop SDK profiling started");
  auto archive = captureCpuProfile();
  if (!archive) return;
  if (uploadArchive(*archive, uploadUrl, "profile")) {
    logger_.info("Desktop SDK profile uploaded to " + shownAddress(uploadUrl));
  }
  removeTempFile(*archive);
}

std::optional<std::filesystem::path> DesktopSdkSampler::captureCpuProfile() {
  auto folder = deps_.tempDir ? deps_.tempDir() : std::nullopt;
  if (!folder) {
    logger_.warn("Desktop SDK profiling failed: no profile captured");
    return std::nullopt;
  }
  const std::string base = fileBase(deps_.logContext, "plenum-profile-");
  const auto data = *folder / (base + ".perf.data");
  const auto sampled = *folder / (base + ".cpu.prof");
  const auto archive = *folder / (base + ".zip");

  bool captured = false;
  if (::access(deps_.perfProgram.c_str(), X_OK) == 0 &&
      runTool(deps_.perfProgram,
              {"record", "--quiet", "-g", "-p", std::to_string(::getpid()), "-o", data.string(), "--", "/usr/bin/sleep",
               std::to_string(deps_.profileDuration.count())},
              deps_.profileDuration + kPerfSlack)) {
    struct stat info{};
    captured = ::lstat(data.c_str(), &info) == 0 && S_ISREG(info.st_mode) && zip(data, archive);
  }
  removeTempFile(data);
  if (captured) {
    logger_.info("Desktop SDK profiling captured with perf");
    return archive;
  }
  // The in-process profiler when perf is missing or may not watch us.
  removeTempFile(archive);
  captured = captureWithInProcessProfiler(sampled) && zip(sampled, archive);
  removeTempFile(sampled);
  if (!captured) {
    removeTempFile(archive);
    logger_.warn("Desktop SDK profiling failed: no profile captured");
    return std::nullopt;
  }
  logger_.info("Desktop SDK profiling captured with sample fallback");
  return archive;
}

bool DesktopSdkSampler::captureWithInProcessProfiler(const std::filesystem::path& file) {
  const auto profiler = deps_.cpuProfiler ? deps_.cpuProfiler : CpuProfilerEntryPoints::bind();
  if (!profiler) return false;
  // The profiler writes its file itself: it must be new and ours.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  if (!profiler->start(file.string())) {
    logger_.warn("Desktop SDK profiling: the in-process profiler did not start");
    return false;
  }
  // The profile runs for the duration; this queue waits on the timer's.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  auto timers = deps_.timers ? deps_.timers : std::make_shared<base::SerialQueue>("DesktopSdkSamplerTimers");
  base::ScopedTask timer = timers->asyncAfter(deps_.profileDuration, [done] { done->set_value(); });
  finished.wait();
  profiler->stop();
  struct stat info {};
  return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

bool DesktopSdkSampler::runTool(const std::string& program, const std::vector<std::string>& arguments,
                                std::chrono::seconds timeout) {
  base::ChildProcessSpec spec;
  spec.program = program;
  spec.arguments = arguments;
  spec.timeout = timeout;
  auto result = base::ChildProcess::run(spec);
  if (!result) {
    logger_.warn("Desktop SDK profiling tool could not start: " + result.error().message);
    return false;
  }
  if (!result->succeeded()) {
    logger_.warn("Desktop SDK profiling tool " + program + " ended with " + result->describeStatus());
  }
  return result->succeeded();
}

bool DesktopSdkSampler::zip(const std::filesystem::path& source, const std::filesystem::path& destination) {
  removeTempFile(destination);
  auto zipped = zipItem(source, destination);
  if (!zipped) logger_.warn("Desktop SDK profiling failed to zip: " + zipped.error().message);
  return zipped.ok();
}

void DesktopSdkSampler::removeTempFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return;
  std::filesystem::remove_all(path, error);
  if (error) logger_.warn("Desktop SDK profiling failed to remove temp file: " + error.message());
}

bool DesktopSdkSampler::uploadArchive(const std::filesystem::path& file, const std::string& uploadUrl,
                                      const std::string& label) {
  base::HttpRequest request;
  request.method = "PUT";
  request.url = uploadUrl;
  request.headers.set("Content-Type", "application/zip");
  request.body = base::HttpBody::file(file);
  request.timeout = kUploadTimeout;
  // The address came from a reply: its credentials never go elsewhere.
  request.followRedirects = false;
  auto result = deps_.http->sendAndWait(std::move(request));
  const std::string what = "Desktop SDK " + label + " upload";
  if (!result) {
    if (result.error().kind == base::HttpErrorKind::timedOut) {
      logger_.warn(what + " timed out");
    } else {
      logger_.warn(what + " failed: " + result.error().message);
    }
    return false;
  }
  if (result->status >= 200 && result->status <= 299) {
    logger_.info("Desktop SDK " + label + " uploaded");
    return true;
  }
  logger_.warn(what + " failed with status " + std::to_string(result->status));
  return false;
}

void DesktopSdkSampler::updateMemoryProfiling(const std::string& uploadUrl) {
  deps_.memoryQueue->async([weak = weak_from_this(), uploadUrl] {
    if (auto self = weak.lock()) self->processMemoryProfilingUpdate(uploadUrl);
  });
}

double DesktopSdkSampler::secondsSince(base::MonotonicTime start) const {
  return std::chrono::duration<double>(deps_.logContext->clock().monotonicNow() - start).count();
}

const std::optional<HeapProfilerEntryPoints>& DesktopSdkSampler::heapProfiler() {
  std::call_once(heapBound_, [this] { heap_ = deps_.heapProfiler ? deps_.heapProfiler : HeapProfilerEntryPoints::bind(); });
  return heap_;
}

void DesktopSdkSampler::processMemoryProfilingUpdate(const std::string& uploadUrl) {
  std::optional<base::MonotonicTime> armedAt;
  {
    std::lock_guard lock(memoryStateLock_);
    armedAt = armedAt_;
  }
  if (!armedAt) {
    armMemoryProfiling(uploadUrl);
    return;
  }
  const double elapsed = secondsSince(*armedAt);
  if (elapsed >= static_cast<double>(kFinalThreshold.count())) {
    collectMemoryProfile(uploadUrl, true, elapsed);
  } else {
    logger_.info("Desktop SDK memory profiling still arming, " + std::to_string(static_cast<std::int64_t>(elapsed)) +
                 "s elapsed");
  }
}

base::OsResult<std::filesystem::path> DesktopSdkSampler::journalRoot() {
  if (deps_.journalRoot) return deps_.journalRoot();
  return heapJournalRoot(HeapJournalLocations::fromEnvironment());
}

bool DesktopSdkSampler::hasFreeDiskForAllocationJournal(const std::filesystem::path& root) {
  std::optional<std::uint64_t> available;
  if (deps_.freeDiskBytes) {
    available = deps_.freeDiskBytes(root);
  } else if (struct statvfs info {}; ::statvfs(root.c_str(), &info) == 0) {
    available = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  }
  return !available || *available >= kMinimumFreeDisk;
}

bool DesktopSdkSampler::openJournal(const std::filesystem::path& root) {
  for (const auto& abandoned : abandonedHeapJournals(root)) removeTempFile(abandoned);
  auto folder = HeapJournalFolder::make(root);
  if (!folder) {
    logger_.warn("Desktop SDK memory profiling has no folder for the allocation journal: " + folder.error().message);
    return false;
  }
  std::lock_guard lock(memoryStateLock_);
  journal_ = std::move(*folder);
  return true;
}

std::optional<std::filesystem::path> DesktopSdkSampler::journalFolder() {
  std::lock_guard lock(memoryStateLock_);
  if (!journal_) return std::nullopt;
  return journal_->path();
}

void DesktopSdkSampler::emptyJournal() {
  std::vector<std::filesystem::path> files;
  {
    std::lock_guard lock(memoryStateLock_);
    if (journal_) files = journal_->journalFiles();
  }
  for (const auto& file : files) removeTempFile(file);
}

void DesktopSdkSampler::armMemoryProfiling(const std::string& uploadUrl) {
  const auto& heap = heapProfiler();
  if (!heap) {
    logger_.warn("Desktop SDK memory profiling failed to arm: MallocStackLogging symbols unavailable");
    return;
  }
  const auto root = journalRoot();
  if (!root) {
    logger_.warn("Desktop SDK memory profiling has no folder for the allocation journal: " + root.error().message);
    return;
  }
  if (!hasFreeDiskForAllocationJournal(*root)) {
    logger_.warn("Desktop SDK memory profiling failed to arm: insufficient free disk for the allocation journal");
    return;
  }
  if (!openJournal(*root)) return;
  if (!heap->running()) heap->start((*journalFolder() / "plenum-heap").string());
  if (!heap->running()) {
    stopHeapProfiler();  // removes the folder
    logger_.warn("Desktop SDK memory profiling failed to arm: turn_on_stack_logging rejected malloc mode");
    return;
  }
  {
    std::lock_guard lock(memoryStateLock_);
    const std::uint64_t generation = ++memoryArmGeneration_;
    armedAt_ = deps_.logContext->clock().monotonicNow();
    std::weak_ptr<DesktopSdkSampler> weak = weak_from_this();
    // Both waits are scaled by the development speed factor.
    memoryDisarmWorkItem_ = deps_.memoryQueue->asyncAfter(applyTestSpeedModifier(std::chrono::nanoseconds(kDisarmTimeout)), [weak, generation] {
      if (auto self = weak.lock()) self->disarmMemoryProfiling(generation);
    });
    memoryInterimWorkItem_ = deps_.memoryQueue->asyncAfter(applyTestSpeedModifier(std::chrono::nanoseconds(kInterimDelay)), [weak, generation, uploadUrl] {
      if (auto self = weak.lock()) self->captureInterimMemoryProfile(uploadUrl, generation);
    });
  }
  logger_.info("Desktop SDK memory profiling armed");
}

void DesktopSdkSampler::captureInterimMemoryProfile(const std::string& uploadUrl, std::uint64_t generation) {
  base::MonotonicTime armedAt;
  {
    std::lock_guard lock(memoryStateLock_);
    if (!armedAt_ || memoryArmGeneration_ != generation) return;
    armedAt = *armedAt_;
  }
  const double elapsed = secondsSince(armedAt);
  logger_.info("Desktop SDK memory profiling interim capture after " +
               std::to_string(static_cast<std::int64_t>(elapsed)) + "s");
  collectMemoryProfile(uploadUrl, false, elapsed);
}

void DesktopSdkSampler::stopHeapProfiler() {
  const auto& heap = heapProfiler();
  if (heap && heap->running()) heap->stop();
  std::optional<HeapJournalFolder> journal;
  {
    std::lock_guard lock(memoryStateLock_);
    journal.swap(journal_);
  }
  if (journal) removeTempFile(journal->path());  // its lock goes after it
}

void DesktopSdkSampler::disarmMemoryProfiling(std::uint64_t generation) {
  {
    std::lock_guard lock(memoryStateLock_);
    if (!armedAt_ || memoryArmGeneration_ != generation) return;
    armedAt_.reset();
    memoryInterimWorkItem_.cancel();
  }
  std::lock_guard collection(memoryCollectionLock_);
  bool current;
  {
    std::lock_guard lock(memoryStateLock_);
    current = memoryArmGeneration_ == generation;
  }
  if (!current) return;
  stopHeapProfiler();
  logger_.warn("Desktop SDK memory profiling disarmed: no collection within " +
               std::to_string(kDisarmTimeout.count()) + "s");
}

void DesktopSdkSampler::collectMemoryProfile(const std::string& uploadUrl, bool finalize, double elapsedSeconds) {
  std::unique_lock collection(memoryCollectionLock_, std::try_to_lock);
  if (!collection.owns_lock()) {
    logger_.info("Desktop SDK memory profile skipped: a capture is already in progress");
    return;
  }
  if (finalize) {
    std::lock_guard lock(memoryStateLock_);
    memoryDisarmWorkItem_.cancel();
    memoryInterimWorkItem_.cancel();
    armedAt_.reset();
  }
  const auto& heap = heapProfiler();
  if (!heap) {
    logger_.warn("Desktop SDK memory profile failed: MallocStackLogging symbols unavailable");
    return;
  }
  logger_.info("Desktop SDK memory profiling collecting after " +
               std::to_string(static_cast<std::int64_t>(elapsedSeconds)) + "s");
  if (auto report = buildMemoryProfileReport(logger_, elapsedSeconds, heap->running() ? heap->profile() : "")) {
    uploadMemoryProfile(*report, uploadUrl);
  }
  if (finalize) {
    stopHeapProfiler();
  } else {
    emptyJournal();
  }
}

void DesktopSdkSampler::uploadMemoryProfile(const std::string& report, const std::string& uploadUrl) {
  auto folder = deps_.tempDir ? deps_.tempDir() : std::nullopt;
  if (!folder) {
    logger_.warn("Desktop SDK memory profile failed to write temp file: no private folder");
    return;
  }
  const std::string base = fileBase(deps_.logContext, "plenum-memory-profile-");
  const auto json = *folder / (base + ".json");
  const auto archive = *folder / (base + ".zip");
  auto file = base::createExclusive(json);
  base::OsStatus written = file ? file->write(report) : base::OsStatus(base::failure(file.error()));
  if (written && file) written = file->close();
  const auto ms = [&](base::MonotonicTime from) {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(deps_.logContext->clock().monotonicNow() - from)
            .count());
  };
  if (!written) {
    logger_.warn("Desktop SDK memory profile failed to write temp file: " + written.error().message);
  } else if (const auto zipStart = deps_.logContext->clock().monotonicNow(); !zip(json, archive)) {
    logger_.warn("Desktop SDK memory profile failed to zip");
  } else {
    logger_.info("Desktop SDK memory profile timing: zip " + ms(zipStart) + "ms");
    const auto uploadStart = deps_.logContext->clock().monotonicNow();
    uploadArchive(archive, uploadUrl, "memory profile");
    logger_.info("Desktop SDK memory profile timing: upload " + ms(uploadStart) + "ms");
  }
  removeTempFile(json);
  removeTempFile(archive);
}

}  // namespace plenum
