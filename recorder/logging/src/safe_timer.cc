#include "plenum/logging/safe_timer.h"

#include <mutex>

namespace plenum {

struct SafeTimer::Shared : std::enable_shared_from_this<SafeTimer::Shared> {
  Shared(base::Executor& q, const base::Clock& c, base::Duration i)
      : queue(q), clock(c), interval(i), nextDeadline(c.monotonicNow() + i) {}

  base::Executor& queue;
  const base::Clock& clock;
  const base::Duration interval;

  mutable std::mutex mutex;
  State state = State::suspended;
  base::MonotonicTime nextDeadline;
  std::uint64_t generation = 0;  // bumped by suspend and cancel: older ticks do nothing
  base::ScopedTask pending;
  std::shared_ptr<std::function<void()>> handler;

  // Called with the mutex held.
  void scheduleLocked() {
    auto delay = nextDeadline - clock.monotonicNow();
    if (delay < base::Duration::zero()) delay = base::Duration::zero();
    pending = queue.asyncAfter(delay, [weak = weak_from_this(), generation = generation] {
      if (auto self = weak.lock()) self->tick(generation);
    });
  }

  void tick(std::uint64_t expected) {
    std::shared_ptr<std::function<void()>> run;
    {
      std::lock_guard lock(mutex);
      if (state != State::resumed || generation != expected) return;
      const auto now = clock.monotonicNow();
      do {
        nextDeadline += interval;
      } while (nextDeadline <= now && interval > base::Duration::zero());
      scheduleLocked();
      run = handler;
    }
    if (run && *run) (*run)();
  }

  void stopLocked(State next) {
    state = next;
    ++generation;
    pending.cancel();
  }
};

SafeTimer::SafeTimer(base::Executor& queue, const base::Clock& clock, base::Duration interval)
    : shared_(std::make_shared<Shared>(queue, clock, interval)) {}

SafeTimer::~SafeTimer() { cancel(); }

void SafeTimer::setEventHandler(std::function<void()> handler) {
  auto wrapped = std::make_shared<std::function<void()>>(std::move(handler));
  std::lock_guard lock(shared_->mutex);
  shared_->handler = std::move(wrapped);
}

void SafeTimer::resume() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->state != State::suspended) return;
  shared_->state = State::resumed;
  shared_->scheduleLocked();
}

void SafeTimer::suspend() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->state != State::resumed) return;
  shared_->stopLocked(State::suspended);
}

void SafeTimer::cancel() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->state == State::cancelled) return;
  shared_->stopLocked(State::cancelled);
  shared_->handler.reset();
}

bool SafeTimer::isCancelled() const { return state() == State::cancelled; }

SafeTimer::State SafeTimer::state() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

}  // namespace plenum
