#include "plenum/frame/recorder_loop.h"

#include <mutex>

namespace plenum {

struct RecorderLoop::State : std::enable_shared_from_this<State> {
  State(std::shared_ptr<base::Executor> q, base::Duration i, std::function<bool()> s)
      : queue(std::move(q)), interval(i), step(std::move(s)) {}

  const std::shared_ptr<base::Executor> queue;
  const base::Duration interval;
  const std::function<bool()> step;

  mutable std::mutex mutex;
  base::TaskHandle next;
  bool started = false;
  bool stopped = false;

  void schedule(base::Duration delay) {
    std::weak_ptr<State> weak = weak_from_this();
    std::lock_guard lock(mutex);
    if (stopped) return;
    next = queue->asyncAfter(delay, [weak] {
      if (auto self = weak.lock()) self->tick();
    });
  }
  void tick() {
    {
      std::lock_guard lock(mutex);
      if (stopped) return;
    }
    if (step()) {
      schedule(interval);
    } else {
      std::lock_guard lock(mutex);
      stopped = true;
    }
  }
};

RecorderLoop::RecorderLoop(std::shared_ptr<base::Executor> queue, base::Duration interval, std::function<bool()> step)
    : state_(std::make_shared<State>(std::move(queue), interval, std::move(step))) {}

RecorderLoop::~RecorderLoop() { stop(); }

void RecorderLoop::start(base::Duration firstDelay) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->started || state_->stopped) return;
    state_->started = true;
  }
  state_->schedule(firstDelay);
}

void RecorderLoop::stop() {
  base::TaskHandle next;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    next = state_->next;
  }
  next.cancel();
}

bool RecorderLoop::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->started && !state_->stopped;
}

}  // namespace plenum
