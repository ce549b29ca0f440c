#include "plenum/meet/meet_tab_switch_guard.h"

namespace plenum {

void MeetTabSwitchGuard::arm(platform::AXElement window, Pending pending) {
  std::lock_guard lock(mutex_);
  window_ = std::move(window);
  pending_ = std::move(pending);
}

void MeetTabSwitchGuard::disarm() {
  std::lock_guard lock(mutex_);
  window_.reset();
  pending_ = nullptr;
}

bool MeetTabSwitchGuard::titleChanged(const platform::AXElement& element) const {
  Pending pending;
  {
    std::lock_guard lock(mutex_);
    if (!window_ || !pending_ || !(*window_ == element)) return false;
    pending = pending_;
  }
  pending();
  return true;
}

}  // namespace plenum
