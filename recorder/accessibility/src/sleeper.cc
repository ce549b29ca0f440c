#include "plenum/accessibility/sleeper.h"

#include <condition_variable>
#include <mutex>

namespace plenum {

namespace {

class ExecutorSleeper final : public Sleeper {
 public:
  ExecutorSleeper(base::Executor& timers, const base::Clock& clock) : timers_(timers), clock_(clock) {}

  void pause(base::Duration duration) override {
    if (duration <= base::Duration::zero()) return;
    struct Wake {
      std::mutex mutex;
      std::condition_variable condition;
      bool done = false;
    };
    auto wake = std::make_shared<Wake>();
    base::ScopedTask timer = timers_.asyncAfter(duration, [wake] {
      {
        std::lock_guard lock(wake->mutex);
        wake->done = true;
      }
      wake->condition.notify_all();
    });
    std::unique_lock lock(wake->mutex);
    wake->condition.wait(lock, [&] { return wake->done; });
  }

  const base::Clock& clock() const override { return clock_; }

 private:
  base::Executor& timers_;
  const base::Clock& clock_;
};

}  // namespace

std::shared_ptr<Sleeper> makeExecutorSleeper(base::Executor& timers, const base::Clock& clock) {
  return std::make_shared<ExecutorSleeper>(timers, clock);
}

}  // namespace plenum
