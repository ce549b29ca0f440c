#include "plenum/core/system_condition_watch.h"

#include "platform/system_sleep.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/plenum_sdk_event.h"

namespace plenum {

std::shared_ptr<SystemConditionWatch> SystemConditionWatch::create(Dependencies dependencies) {
  return std::shared_ptr<SystemConditionWatch>(new SystemConditionWatch(std::move(dependencies)));
}

SystemConditionWatch::SystemConditionWatch(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      logger_(deps_.logContext, std::string(kPlenumSubsystem), "PlenumDesktopSdk") {}

SystemConditionWatch::~SystemConditionWatch() { shutdown(); }

void SystemConditionWatch::startLidWatcher() {
  if (!deps_.sleep) return;
  std::weak_ptr<SystemConditionWatch> weak = weak_from_this();
  sleepWatch_ = deps_.sleep->watch(platform::SystemSleep::Handlers{
      [weak, logger = logger_] {
        logger.info("System will sleep (likely lid closed) - stopping all recordings");
        if (auto self = weak.lock()) self->willSleep();
      },
      [logger = logger_] { logger.info("System did wake (likely lid opened)"); }});
  logger_.info("Initialized lid watcher");
}

void SystemConditionWatch::willSleep() {
  const auto now = deps_.logContext->clock().monotonicNow().time_since_epoch();
  lastSleepTime_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  // Waits for the stop, so the machine sleeps only after it.
  if (!shutDown_.load()) deps_.queue->sync([this] { stopAll(RecordingStopReason::standard); });
}

bool SystemConditionWatch::isEnteringSleep() const {
  const std::int64_t last = lastSleepTime_.load();
  if (last == INT64_MIN) return false;
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
      deps_.logContext->clock().monotonicNow().time_since_epoch());
  return now.count() - last < std::chrono::nanoseconds(std::chrono::seconds(1)).count();
}

void SystemConditionWatch::startNetworkMonitor() {
  if (!deps_.network) return;
  std::weak_ptr<SystemConditionWatch> weak = weak_from_this();
  networkWatch_ = deps_.network->watch([weak, queue = deps_.queue](platform::NetworkPathStatus status) {
    queue->async([weak, status] {
      if (auto self = weak.lock()) self->pathChanged(status);
    });
  });
  logger_.info("Initialized network monitor");
}

base::TaskHandle SystemConditionWatch::after(base::Duration delay, void (SystemConditionWatch::*handler)()) {
  return deps_.queue->asyncAfter(delay, [weak = weak_from_this(), handler] {
    if (auto self = weak.lock()) ((*self).*handler)();
  });
}

void SystemConditionWatch::pathChanged(platform::NetworkPathStatus status) {
  if (shutDown_.load()) return;
  if (status == platform::NetworkPathStatus::satisfied) {
    if (networkDisconnectTimer_.valid()) {
      logger_.info("Network restored - cancelling disconnect timers");
      std::exchange(networkStatusEventTimer_, {}).cancel();
      std::exchange(networkDisconnectTimer_, {}).cancel();
    }
    if (lastEmittedNetworkStatus_ == "disconnected") {
      logger_.info("Network restored after disconnect - starting 5s reconnect debounce");
      std::exchange(networkStatusEventTimer_, after(deps_.statusDelay, &SystemConditionWatch::reportReconnected)).cancel();
    }
    return;
  }
  logger_.warn("Network path unsatisfied - starting disconnect timers");
  if (networkDisconnectTimer_.valid()) return;  // the first drop's timers keep running
  // A pending reconnect report is dropped.
  std::exchange(networkStatusEventTimer_, after(deps_.statusDelay, &SystemConditionWatch::reportDisconnected)).cancel();
  networkDisconnectTimer_ = after(deps_.disconnectStopDelay, &SystemConditionWatch::disconnectTimerFired);
}

void SystemConditionWatch::statusTimerFired(const char* status) {
  const bool disconnected = std::string_view(status) == "disconnected";
  if (disconnected) {
    logger_.warn("Network disconnected for 5s - emitting network-status event");
  } else {
    logger_.info("Network reconnected for 5s - emitting network-status event");
  }
  lastEmittedNetworkStatus_ = status;
  if (deps_.events) {
    deps_.events->sendEvent(PlenumSdkEvent::createWithoutMeeting("network-status", {{"status", status}}));
  }
  networkStatusEventTimer_ = {};
}

void SystemConditionWatch::disconnectTimerFired() {
  logger_.error("Network disconnected for 2 minutes - stopping all recordings");
  stopAll(RecordingStopReason::disconnect);
  networkDisconnectTimer_ = {};
}

void SystemConditionWatch::stopAll(RecordingStopReason reason) {
  if (deps_.stopAllRecordings && !shutDown_.load()) deps_.stopAllRecordings(reason);
}

void SystemConditionWatch::shutdown() {
  if (shutDown_.exchange(true)) return;
  sleepWatch_.reset();
  networkWatch_.reset();
  auto cancel = [this] {
    std::exchange(networkStatusEventTimer_, {}).cancel();
    std::exchange(networkDisconnectTimer_, {}).cancel();
  };
  // On the queue, after a handler that runs; directly when called from it.
  if (!deps_.queue || !deps_.queue->sync(cancel)) cancel();
}

}  // namespace plenum
