#pragma once
// SystemConditionWatch: the two conditions that end recordings without a
// command from the host.
//   - Sleep: when the machine is about to sleep, every recording stops before
//     the sleep handler returns (the platform holds the sleep until then).
//   - Network: a path that is not satisfied for 5 s sends "network-status"
//     {"status": "disconnected"}; after 120 s every recording stops with the
//     reason `disconnect`. A path satisfied again for 5 s after a reported
//     disconnect sends {"status": "reconnected"}.
// The path updates, both timers and every stop of all recordings run on one
// serial queue. Thread-safe; shutdown() ends both watches and the timers.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/executor.h"
#include "platform/network_paths.h"
#include "platform/subscription.h"
#include "plenum/core/meeting_detector.h"
#include "plenum/logging/plenum_logger.h"

namespace platform {
class SystemSleep;
}

namespace plenum {

class EventSink;

class SystemConditionWatch : public std::enable_shared_from_this<SystemConditionWatch> {
 public:
  static constexpr base::Duration kStatusDelay = std::chrono::seconds(5);
  static constexpr base::Duration kDisconnectStopDelay = std::chrono::seconds(120);

  struct Dependencies {
    std::shared_ptr<platform::SystemSleep> sleep;    // null: no sleep watch
    std::shared_ptr<platform::NetworkPaths> network;  // null: no network watch
    // Serial ("PlenumDesktopSdk.networkMonitor").
    std::shared_ptr<base::Executor> queue;
    EventSink* events = nullptr;
    // Stops every recording of every detector, in the stopping order.
    std::function<void(RecordingStopReason)> stopAllRecordings;
    std::shared_ptr<LogContext> logContext;  // also its clock
    // The network timers' delays. Only tests of the whole process shorten
    // them (in test mode, by the test speed factor), since virtual time
    // does not reach another process; the log lines keep their wording.
    base::Duration statusDelay = kStatusDelay;
    base::Duration disconnectStopDelay = kDisconnectStopDelay;
  };

  static std::shared_ptr<SystemConditionWatch> create(Dependencies dependencies);
  ~SystemConditionWatch();

  void startLidWatcher();
  void startNetworkMonitor();
  // True for less than a second after the machine announced its sleep.
  bool isEnteringSleep() const;
  // Ends both watches and cancels the timers; waits for a handler that runs.
  void shutdown();

 private:
  explicit SystemConditionWatch(Dependencies dependencies);
  void willSleep();
  void pathChanged(platform::NetworkPathStatus status);  // on the queue
  void statusTimerFired(const char* status);               // on the queue
  void disconnectTimerFired();                             // on the queue
  base::TaskHandle after(base::Duration delay, void (SystemConditionWatch::*handler)());
  void reportDisconnected() { statusTimerFired("disconnected"); }
  void reportReconnected() { statusTimerFired("reconnected"); }
  void stopAll(RecordingStopReason reason);

  Dependencies deps_;
  PlenumLogger logger_;
  // Nanoseconds of the monotonic clock at the last will-sleep; min: none.
  std::atomic<std::int64_t> lastSleepTime_{INT64_MIN};
  std::atomic<bool> shutDown_{false};
  platform::Subscription sleepWatch_;
  platform::Subscription networkWatch_;

  // On the queue.
  base::TaskHandle networkStatusEventTimer_;
  base::TaskHandle networkDisconnectTimer_;
  std::optional<std::string> lastEmittedNetworkStatus_;
};

}  // namespace plenum
