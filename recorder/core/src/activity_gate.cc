#include "plenum/core/activity_gate.h"

namespace plenum {

ActivityGate::Pass ActivityGate::enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return Pass();
  ++running_[std::this_thread::get_id()];
  return Pass(this);
}

void ActivityGate::leave() {
  std::lock_guard lock(mutex_);
  auto it = running_.find(std::this_thread::get_id());
  if (it != running_.end() && --it->second == 0) running_.erase(it);
  idle_.notify_all();
}

bool ActivityGate::close() {
  std::unique_lock lock(mutex_);
  const bool first = !closed_;
  closed_ = true;
  const auto self = std::this_thread::get_id();
  idle_.wait(lock, [&] {
    for (const auto& [thread, count] : running_) {
      if (thread != self && count > 0) return false;
    }
    return true;
  });
  return first;
}

bool ActivityGate::isClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace plenum
