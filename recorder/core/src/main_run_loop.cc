#include "plenum/core/main_run_loop.h"

#include "base/serial_queue.h"

namespace plenum {

MainRunLoop::MainRunLoop() = default;
MainRunLoop::~MainRunLoop() = default;

void MainRunLoop::async(base::Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

base::TaskHandle MainRunLoop::asyncAfter(base::Duration delay, base::Task task) {
  // The pool's timer posts the task here; the returned handle decides whether
  // it still runs when its turn comes, and cancelling it also stops the timer.
  struct TimerSlot {
    std::mutex mutex;
    base::TaskHandle timer;
  };
  auto slot = std::make_shared<TimerSlot>();
  auto handle = base::TaskHandle::make([slot] {
    std::lock_guard lock(slot->mutex);
    slot->timer.cancel();
  });
  auto timer = base::ThreadPool::shared().asyncAfter(delay, [this, handle, task = std::move(task)]() mutable {
    async([handle, task = std::move(task)] {
      if (handle.claim()) task();
    });
  });
  std::lock_guard lock(slot->mutex);
  slot->timer = std::move(timer);
  return handle;
}

bool MainRunLoop::isCurrent() const { return base::CurrentExecutorScope::isRunning(this); }

int MainRunLoop::run() {
  base::CurrentExecutorScope scope(this);
  while (true) {
    base::Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return status_.has_value() || !tasks_.empty(); });
      if (status_) return *status_;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void MainRunLoop::terminate(int status) {
  {
    std::lock_guard lock(mutex_);
    if (!status_) status_ = status;
  }
  wake_.notify_all();
}

}  // namespace plenum
