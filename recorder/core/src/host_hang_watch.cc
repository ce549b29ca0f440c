#include "plenum/core/host_hang_watch.h"

#include <chrono>
#include <utility>

#include "base/serial_queue.h"
#include "plenum/core/development_stack_overflow.h"
#include "plenum/core/development_stall.h"
#include "plenum/logging/hang_watchdog.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {
namespace {

std::chrono::nanoseconds scaled(std::chrono::nanoseconds duration) { return applyTestSpeedModifier(duration); }

// `make`, watching the serial queues it makes on its thread.
template <class Maker>
Maker watchingQueuesOf(Maker make, const std::shared_ptr<HangWatchdog>& watchdog) {
  if (!make || !watchdog) return make;
  return [make = std::move(make), watchdog](auto&&... arguments) {
    base::SerialQueueCollector collector;
    auto made = make(std::forward<decltype(arguments)>(arguments)...);
    for (auto& queue : collector.take()) watchdog->watch(std::move(queue.name), std::move(queue.activity));
    return made;
  };
}

}  // namespace

HostHangWatch::HostHangWatch(Options options)
    : overflowAsked_(options.environment && developmentStackOverflowAsked(options.environment)),
      stall_(options.environment ? DevelopmentStall::fromEnvironment(options.environment) : nullptr) {
  if (!options.folder) return;
  const PlenumLogger logger = options.sending.logger;
  sendCrashReports(*options.folder, options.sending);
  if (!CrashReporter::install(*options.folder, options.attributes)) {
    logger.error("Crash reports are unavailable: the handlers could not be installed");
    return;
  }
  HangWatchdog::Options watch{nullptr, options.sending.clock, scaled(HangWatchdog::kDefaultThreshold),
                              scaled(std::chrono::seconds(1)), logger};
  if (stall_) {
    watch.report = [stall = stall_](const HangWatchdog::Stall& stalled) {
      if (!CrashReporter::beginHangReport(stalled.thread, stalled.reason)) return false;
      // After the signal went out: the held thread takes it before it sees
      // the release. A report of another thread, or of a task before the
      // hold (a slow "init"), leaves the stall held.
      stall->releaseHeld(stalled.thread);
      return true;
    };
    watch.settle = &CrashReporter::settleHangReport;
  }
  // One thread, serial by itself; it outlives the watchdog's last look (stop() below).
  watchdogThread_ = std::make_unique<base::ThreadPool>(1);
  watch.timer = std::shared_ptr<base::Executor>(watchdogThread_.get(), [](base::Executor*) {});
  watchdog_ = HangWatchdog::start(std::move(watch));
}

HostHangWatch::~HostHangWatch() {
  if (watchdog_) watchdog_->stop();
}

void HostHangWatch::watch(const std::string& name, std::weak_ptr<const base::TaskActivity> activity,
                          std::shared_ptr<base::Executor> queue) {
  if (!watchdog_) return;
  watchdog_->watch(name, std::move(activity));
  if (stall_ && name == stall_->line()) {
    std::lock_guard lock(mutex_);
    stallQueue_ = std::move(queue);
  }
}

DetectorFactory HostHangWatch::watching(DetectorFactory detectors) const {
  return {watchingQueuesOf(std::move(detectors.create), watchdog_),
          watchingQueuesOf(std::move(detectors.createZoomWeb), watchdog_),
          watchingQueuesOf(std::move(detectors.createZoomInstall), watchdog_)};
}

void HostHangWatch::initialized(const LogAttributes& attributes) {
  CrashReporter::setAttributes(attributes);
  std::lock_guard lock(mutex_);
  initialized_ = true;
}

void HostHangWatch::commandBegun() {
  std::optional<std::shared_ptr<base::Executor>> stallQueue;
  bool overflow = false;
  {
    std::lock_guard lock(mutex_);
    if (!initialized_ || hooksStarted_) return;
    hooksStarted_ = true;  // once per process
    stallQueue = std::exchange(stallQueue_, std::nullopt);
    overflow = overflowAsked_;
  }
  if (overflow) overflowAWorkerStack(base::ThreadPool::shared());
  if (!stallQueue) return;
  if (*stallQueue) {
    (*stallQueue)->async([stall = stall_] { stall->hold(); });
  } else {
    stall_->hold();
  }
}

}  // namespace plenum
