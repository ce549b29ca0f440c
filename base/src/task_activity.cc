#include "base/task_activity.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace base {

int TaskActivity::currentThread() {
  thread_local const int id = static_cast<int>(::syscall(SYS_gettid));
  return id;
}

// Sequentially consistent throughout: a reader that sees the thread of a
// later task also sees that the earlier one ended.
TaskActivity::Scope::Scope(TaskActivity& activity) : activity_(activity) {
  // Scopes of one activity follow each other: only this thread writes now.
  const std::uint64_t begun = (activity_.state_.load() >> 1) + 1;
  activity_.thread_.store(currentThread());
  activity_.state_.store((begun << 1) | 1);
}

TaskActivity::Scope::~Scope() { activity_.state_.store(activity_.state_.load() & ~std::uint64_t{1}); }

std::optional<TaskActivity::Running> TaskActivity::running() const {
  // The thread belongs to the task when the state is the same on both sides of its read.
  const std::uint64_t before = state_.load();
  if ((before & 1) == 0) return std::nullopt;
  const int thread = thread_.load();
  if (state_.load() != before) return std::nullopt;
  return Running{before >> 1, thread};
}

}  // namespace base
