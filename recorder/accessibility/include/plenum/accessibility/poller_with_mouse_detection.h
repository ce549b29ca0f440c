#pragma once
// PollerWithMouseDetection: the clock of a meeting detector. It runs the
// detector's poll closure on a repeating tick on its own serial queue; while
// the user leaves the mouse alone it backs off, doubling the time between
// passes from the minimum (1 s) up to the maximum, and as soon as the
// pointer moves it polls on every tick again. During a recording the
// detector switches the back-off off, so that every tick polls.
//
// Its state lives on its queue: every operation is posted there and runs in
// call order, and polls of one detector never overlap. Idle time is measured
// on the monotonic clock. Destroying the poller cancels its timer.
// Thread-safe.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/executor.h"

namespace platform {
class SyntheticPointer;
}

namespace plenum {

class PollerWithMouseDetection {
 public:
  struct Dependencies {
    // The loop's serial queue (a new "<bundle id>+recorder-loop" queue when
    // null) and the clock it schedules by.
    std::shared_ptr<base::Executor> queue;
    const base::Clock* clock = &base::Clock::system();
    std::shared_ptr<platform::SyntheticPointer> pointer;
    // Test mode: the user's idle time in milliseconds comes from the test
    // harness's diagnostic state ("mouse_idle_ms") instead of the pointer.
    bool testMode = false;
    std::function<std::optional<std::int64_t>()> testMouseIdleMs;
  };

  // The state of the back-off, for diagnosis and tests.
  struct Backoff {
    bool shouldBackoff = true;
    base::Duration currentPollInterval{};
    std::optional<base::MonotonicTime> nextPollEarliest;  // nullopt: long ago
  };

  // `tickInterval` and `pollBackoffMax` as the detector gives them (already
  // scaled); the minimum and the activity window are 1 s through the test
  // speed factor.
  PollerWithMouseDetection(std::string bundleId, base::Duration tickInterval, base::Duration pollBackoffMax,
                           Dependencies dependencies);
  ~PollerWithMouseDetection();
  PollerWithMouseDetection(const PollerWithMouseDetection&) = delete;
  PollerWithMouseDetection& operator=(const PollerWithMouseDetection&) = delete;

  // Installs the pass run on each tick (does not start the timer).
  void startPolling(std::function<void()> poll);
  // Resets the back-off, then runs the timer.
  void restartPolling();
  void suspendPolling();
  // Cancels the timer for good.
  void stopPolling();
  void disableBackoff();
  // Back-off on again, reset: the next tick polls.
  void enableBackoff();
  void resetBackoff();

  // Whether the pointer moved less than `window` ago (see Dependencies).
  bool isUserRecentlyActive(base::Duration window) const;

  // Waits for the queue (not from it).
  Backoff backoff() const;

  static constexpr double kBackoffFactor = 2.0;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace plenum
