#include "plenum/core/kestrel_core_library.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "kestrel/kestrel.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/utils/json_object.h"

namespace plenum {
namespace {

// What the library's context-free functions reach.
struct Routing {
  std::shared_mutex mutex;
  EventSink* sink = nullptr;
  std::unique_ptr<PlenumLogger> logger;
};

Routing& routing() {
  static Routing* shared = new Routing();  // library threads may call in at exit
  return *shared;
}

struct ShutdownThreads {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t pending = 0;  // PendingShutdowns not yet started or ended
  std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
};

ShutdownThreads& shutdownThreads() {
  static ShutdownThreads* shared = new ShutdownThreads();
  return *shared;
}

// One PendingShutdown stops counting; a join waiting for it goes on.
void endPending() {
  auto& shared = shutdownThreads();
  {
    std::lock_guard lock(shared.mutex);
    --shared.pending;
  }
  shared.changed.notify_all();
}

std::int32_t logLine(const char* line) {
  if (!line) return 0;
  auto& r = routing();
  std::shared_lock lock(r.mutex);
  if (r.logger) r.logger->logCoreLibraryLine(line);
  return 0;
}

void triggerEvent(const char* type, const char* json) {
  if (!type || !json) return;
  auto payload = parseJSONObject(json);
  auto& r = routing();
  std::shared_lock lock(r.mutex);
  if (!payload) {
    if (r.logger) r.logger->error(std::string("Dropped core library event without a JSON object payload: ") + type);
    return;
  }
  if (r.sink) r.sink->sendEvent(PlenumSdkEvent::createWithoutMeeting(type, std::move(*payload)));
}

}  // namespace

KestrelCoreLibrary::KestrelCoreLibrary(std::shared_ptr<LogContext> logContext)
    : logContext_(std::move(logContext)) {}

bool KestrelCoreLibrary::boot(const std::string& apiUrl, EventSink* sink) {
  {
    auto& r = routing();
    std::unique_lock lock(r.mutex);
    r.sink = sink;
    if (!r.logger) r.logger = std::make_unique<PlenumLogger>(logContext_, std::string(kPlenumSubsystem), "KestrelBridge");
  }
  kestrel_register_log_callback(&logLine);
  kestrel_register_trigger_event(&triggerEvent);
  const std::string url = apiUrl;  // a NUL-terminated copy for the call
  return kestrel_boot(url.c_str()) == 0;
}

void KestrelCoreLibrary::detach(EventSink* sink) {
  auto& r = routing();
  std::unique_lock lock(r.mutex);
  if (r.sink == sink) r.sink = nullptr;
}

void KestrelCoreLibrary::runShutdownThread(std::function<void()> work) {
  auto& shared = shutdownThreads();
  std::lock_guard lock(shared.mutex);
  for (auto it = shared.threads.begin(); it != shared.threads.end();) {
    if (it->second->load()) {
      it->first.join();
      it = shared.threads.erase(it);
    } else {
      ++it;
    }
  }
  auto finished = std::make_shared<std::atomic<bool>>(false);
  shared.threads.emplace_back(std::thread([work = std::move(work), finished] {
                                work();
                                finished->store(true);
                              }),
                              finished);
}

void KestrelCoreLibrary::joinShutdownThreads() {
  auto& shared = shutdownThreads();
  std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
  {
    std::unique_lock lock(shared.mutex);
    shared.changed.wait(lock, [&] { return shared.pending == 0; });
    threads.swap(shared.threads);
  }
  for (auto& [thread, finished] : threads) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

KestrelCoreLibrary::PendingShutdown::PendingShutdown() {
  auto& shared = shutdownThreads();
  std::lock_guard lock(shared.mutex);
  ++shared.pending;
}

KestrelCoreLibrary::PendingShutdown::~PendingShutdown() {
  if (pending_) endPending();
}

void KestrelCoreLibrary::PendingShutdown::start(std::function<void()> work) {
  if (!pending_) return;
  // Started before it stops counting as pending: a join in between finds the thread.
  runShutdownThread(std::move(work));
  pending_ = false;
  endPending();
}

}  // namespace plenum
