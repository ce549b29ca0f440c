#include "hearken/cancellation.h"

#include <vector>

#include "hearken/download_error.h"

namespace hearken {

struct CancellationToken::State {
  std::mutex mutex;
  bool cancelled = false;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  std::map<std::uint64_t, std::function<void()>> callbacks;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    callbacks.swap(state_->callbacks);
  }
  for (auto& [id, callback] : callbacks) callback();
}

bool CancellationToken::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

void CancellationToken::throwIfCancelled() const {
  if (isCancelled()) throw CancellationError();
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> callback) const {
  Registration registration;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled) {
      const std::uint64_t id = state_->nextId++;
      state_->callbacks.emplace(id, std::move(callback));
      registration.unregister_ = [weak = std::weak_ptr<State>(state_), id] {
        if (auto state = weak.lock()) {
          std::lock_guard lock(state->mutex);
          state->callbacks.erase(id);
        }
      };
      return registration;
    }
  }
  callback();
  return registration;
}

}  // namespace hearken
