#pragma once
// TaskActivity: which task a line of work is running right now and on which
// thread, readable from any other thread (a hang watch looks at it). A serial
// queue keeps one for its tasks (SerialQueue::activity()); a thread of its own
// keeps one and marks each unit of work with a Scope.
//
// Cheap enough for every task: a Scope stores three words, no clock, no lock.
// Scopes of one activity never overlap (one task at a time). Thread-safe.

#include <atomic>
#include <cstdint>
#include <optional>

namespace base {

class TaskActivity {
 public:
  struct Running {
    std::uint64_t task = 0;  // the number of the task (1 for the first): equal numbers, same task
    int thread = 0;          // the kernel's id of the thread running it (gettid)
  };

  // Marks the calling thread as running the next task until the scope ends.
  class Scope {
   public:
    explicit Scope(TaskActivity& activity);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    TaskActivity& activity_;
  };

  // The task running now; none while idle.
  std::optional<Running> running() const;

  // The kernel's id of the calling thread.
  static int currentThread();

 private:
  // (tasks begun << 1) | 1 while one runs.
  std::atomic<std::uint64_t> state_{0};
  std::atomic<int> thread_{0};
};

}  // namespace base
