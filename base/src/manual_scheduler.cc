#include "base/manual_scheduler.h"
#include <algorithm>

namespace base {

class ManualScheduler::Queue final : public Executor {
 public:
  Queue(ManualScheduler& scheduler, std::string name)
      : scheduler_(scheduler), name_(std::move(name)) {}
  void async(Task task) override {
    scheduler_.post(this, scheduler_.elapsed(), std::move(task), TaskHandle());
  }
  TaskHandle asyncAfter(Duration delay, Task task) override {
    auto handle = TaskHandle::make();
    scheduler_.post(this, scheduler_.elapsed() + delay, std::move(task), handle);
    return handle;
  }
  bool isCurrent() const override { return CurrentExecutorScope::isRunning(this); }
  bool sync(Task task) override {
    if (isCurrent()) return false;
    CurrentExecutorScope scope(this);
    task();
    return true;
  }

 private:
  ManualScheduler& scheduler_;
  std::string name_;
};

ManualScheduler::ManualScheduler(SystemTime start) : start_(start) {}
ManualScheduler::~ManualScheduler() = default;

SystemTime ManualScheduler::defaultStart() {
  using namespace std::chrono;
  return sys_days{year{2026} / January / 1};
}

void ManualScheduler::post(const Executor* owner, Duration at, Task task, TaskHandle handle) {
  // Notified under the lock: once the test thread can see the task, the
  // posting thread no longer touches the scheduler, which the test may then
  // destroy.
  std::lock_guard lock(mutex_);
  tasks_.emplace(Key{at, sequence_++}, Entry{owner, std::move(task), std::move(handle)});
  posted_.notify_all();
}

void ManualScheduler::async(Task task) { post(this, elapsed(), std::move(task), TaskHandle()); }

TaskHandle ManualScheduler::asyncAfter(Duration delay, Task task) {
  auto handle = TaskHandle::make();
  post(this, elapsed() + delay, std::move(task), handle);
  return handle;
}

bool ManualScheduler::isCurrent() const { return CurrentExecutorScope::isRunning(this); }

bool ManualScheduler::sync(Task task) {
  if (isCurrent()) return false;
  CurrentExecutorScope scope(this);
  task();
  return true;
}

SystemTime ManualScheduler::now() const {
  return start_ + std::chrono::duration_cast<SystemTime::duration>(elapsed());
}

MonotonicTime ManualScheduler::monotonicNow() const { return MonotonicTime(elapsed()); }

Duration ManualScheduler::elapsed() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::shared_ptr<Executor> ManualScheduler::makeQueue(std::string name) {
  return std::make_shared<Queue>(*this, std::move(name));
}

bool ManualScheduler::runOneDue() {
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    auto it = tasks_.begin();
    if (it == tasks_.end() || std::get<0>(it->first) > now_) return false;
    entry = std::move(it->second);
    tasks_.erase(it);
  }
  runEntry(entry);
  return true;
}

void ManualScheduler::runEntry(Entry& entry) {
  if (entry.handle.valid() && !entry.handle.claim()) return;
  CurrentExecutorScope scope(entry.owner);
  entry.task();
}

std::size_t ManualScheduler::runUntilIdle() {
  std::size_t count = 0;
  while (runOneDue()) ++count;
  return count;
}

std::size_t ManualScheduler::advance(Duration delta) {
  Duration target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + delta;
  }
  std::size_t count = runUntilIdle();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      auto it = tasks_.begin();
      if (it == tasks_.end() || std::get<0>(it->first) > target) {
        now_ = target;
        break;
      }
      now_ = std::max(now_, std::get<0>(it->first));
    }
    count += runUntilIdle();
  }
  return count + runUntilIdle();
}

bool ManualScheduler::advanceToNext() {
  {
    std::lock_guard lock(mutex_);
    auto it = tasks_.begin();
    if (it == tasks_.end()) return false;
    now_ = std::max(now_, std::get<0>(it->first));
  }
  runUntilIdle();
  return true;
}

bool ManualScheduler::runUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds realTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + realTimeout;
  for (;;) {
    runUntilIdle();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    auto ready = [&] {
      auto it = tasks_.begin();
      return it != tasks_.end() && std::get<0>(it->first) <= now_;
    };
    // Wake on a post, or briefly to look at `done` again: it may turn true
    // on another thread without posting anything.
    const auto slice = std::min(deadline, std::chrono::steady_clock::now() +
                                              std::chrono::milliseconds(5));
    if (!posted_.wait_until(lock, slice, ready) && std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      return done();
    }
  }
}

std::size_t ManualScheduler::pendingCount() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

}  // namespace base
