#pragma once
// Sleeper: how the toolkit's synchronous roads (polling, chat sending, mouse
// clicks, scripts) pause. A pause is a timer on an executor that the calling
// thread waits for, never a sleeping thread, so tests drive it in virtual
// time. Thread-safe.

#include <memory>

#include "base/clock.h"
#include "base/executor.h"

namespace plenum {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Returns after `duration` on the sleeper's clock (at once for zero or less).
  virtual void pause(base::Duration duration) = 0;
  // The monotonic clock the pauses are measured on (deadlines use it).
  virtual const base::Clock& clock() const = 0;
};

// Waits for a timer of `timers`; the calling thread must not be one that
// `timers` needs to run the timer on.
std::shared_ptr<Sleeper> makeExecutorSleeper(base::Executor& timers, const base::Clock& clock);

}  // namespace plenum
