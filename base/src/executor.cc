#include "base/executor.h"

#include <atomic>
#include <future>

namespace base {

struct TaskHandle::State {
  std::mutex mutex;
  bool cancelled = false;
  bool claimed = false;
  std::function<void()> onCancel;
};

TaskHandle TaskHandle::make(std::function<void()> onCancel) {
  auto state = std::make_shared<State>();
  state->onCancel = std::move(onCancel);
  return TaskHandle(std::move(state));
}

void TaskHandle::cancel() const {
  if (!state_) return;
  std::function<void()> onCancel;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled || state_->claimed) return;
    state_->cancelled = true;
    onCancel = std::move(state_->onCancel);
  }
  if (onCancel) onCancel();
}

bool TaskHandle::isCancelled() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

bool TaskHandle::isPending() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return !state_->cancelled && !state_->claimed;
}

bool TaskHandle::claim() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  if (state_->cancelled) return false;
  state_->claimed = true;
  state_->onCancel = nullptr;
  return true;
}

namespace {
struct ScopeLink {
  const Executor* executor;
  const ScopeLink* outer;
};
thread_local const ScopeLink* currentScope = nullptr;
thread_local ScopeLink scopeStorage[64];
thread_local int scopeDepth = 0;
}  // namespace

CurrentExecutorScope::CurrentExecutorScope(const Executor* executor) : previous_(nullptr) {
  // Nested scopes (a task that runs another executor's task inline) form a
  // chain, so every executor on the chain still counts as current.
  if (scopeDepth < 64) {
    scopeStorage[scopeDepth] = ScopeLink{executor, currentScope};
    currentScope = &scopeStorage[scopeDepth];
  }
  ++scopeDepth;
}

CurrentExecutorScope::~CurrentExecutorScope() {
  --scopeDepth;
  if (scopeDepth < 64) currentScope = currentScope ? currentScope->outer : nullptr;
}

bool CurrentExecutorScope::isRunning(const Executor* executor) {
  for (const ScopeLink* link = currentScope; link; link = link->outer) {
    if (link->executor == executor) return true;
  }
  return false;
}

bool Executor::sync(Task task) {
  if (isCurrent()) return false;
  std::promise<void> done;
  auto finished = done.get_future();
  async([&] {
    try {
      task();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  finished.get();
  return true;
}

}  // namespace base
