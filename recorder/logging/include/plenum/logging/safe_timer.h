#pragma once
// SafeTimer: a repeating timer on an executor whose resume, suspend and
// cancel stay balanced: it never runs twice in parallel with itself, a second
// resume or suspend does nothing, and cancel is final.
//
// The first tick is due one interval after creation (not after the first
// resume); a timer resumed after a missed tick ticks at once, then keeps its
// schedule. The handler runs on the executor given at creation.
//
// Thread-safe. Destroying the timer cancels it: no tick starts afterwards.

#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/executor.h"

namespace plenum {

class SafeTimer {
 public:
  enum class State { suspended, resumed, cancelled };

  // `clock` gives the monotonic time the executor schedules by (the
  // ManualScheduler in tests); both must outlive the timer.
  SafeTimer(base::Executor& queue, const base::Clock& clock, base::Duration interval);
  ~SafeTimer();
  SafeTimer(const SafeTimer&) = delete;
  SafeTimer& operator=(const SafeTimer&) = delete;

  // Replaces the handler; takes effect from the next tick.
  void setEventHandler(std::function<void()> handler);
  void resume();
  void suspend();
  void cancel();

  bool isCancelled() const;
  State state() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace plenum
