#pragma once
// Executor: where work runs. Serial queues, the shared thread pool, the
// application's main thread and virtual time in tests all implement it, so
// product code never sleeps or creates a raw timer.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace base {

using Duration = std::chrono::steady_clock::duration;
using Task = std::function<void()>;

// A handle on a delayed task. cancel() guarantees the task will not start
// later; a task that has already started runs to its end. Copies share state.
// Thread-safe.
class TaskHandle {
 public:
  TaskHandle() = default;

  void cancel() const;
  bool isCancelled() const;
  // True until the task starts or is cancelled.
  bool isPending() const;
  bool valid() const { return state_ != nullptr; }

  // For executors: makes a live handle, and claims it just before running.
  // claim() returns false when the task was cancelled, and after it returns
  // true a cancel() no longer has any effect.
  static TaskHandle make(std::function<void()> onCancel = {});
  bool claim() const;

 private:
  struct State;
  explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Cancels its delayed task when it goes out of scope or is replaced, so a
// timer never outlives its owner.
class ScopedTask {
 public:
  ScopedTask() = default;
  ScopedTask(TaskHandle handle) : handle_(std::move(handle)) {}  // NOLINT
  ScopedTask(ScopedTask&&) noexcept = default;
  ScopedTask& operator=(ScopedTask&& other) noexcept {
    if (this != &other) {
      handle_.cancel();
      handle_ = std::move(other.handle_);
      other.handle_ = TaskHandle();
    }
    return *this;
  }
  ScopedTask(const ScopedTask&) = delete;
  ScopedTask& operator=(const ScopedTask&) = delete;
  ~ScopedTask() { handle_.cancel(); }

  void cancel() { handle_.cancel(); }
  // True while the task is still waiting to run.
  bool active() const { return handle_.isPending(); }
  const TaskHandle& handle() const { return handle_; }

 private:
  TaskHandle handle_;
};

class Executor {
 public:
  virtual ~Executor() = default;

  // Runs the task later, never inline.
  virtual void async(Task task) = 0;

  // Runs the task after the delay unless the returned handle is cancelled first.
  virtual TaskHandle asyncAfter(Duration delay, Task task) = 0;

  // True while the calling thread runs a task of this executor.
  virtual bool isCurrent() const = 0;

  // Runs the task on this executor and waits for it. Refuses (returns false
  // without running it) when called from this executor, where waiting would
  // deadlock.
  virtual bool sync(Task task);
};

// Marks the calling thread as running tasks of `executor` for the life of the
// scope; executors use it around each task so isCurrent() can answer.
class CurrentExecutorScope {
 public:
  explicit CurrentExecutorScope(const Executor* executor);
  ~CurrentExecutorScope();
  CurrentExecutorScope(const CurrentExecutorScope&) = delete;
  CurrentExecutorScope& operator=(const CurrentExecutorScope&) = delete;

  static bool isRunning(const Executor* executor);

 private:
  const Executor* previous_;
};

}  // namespace base
