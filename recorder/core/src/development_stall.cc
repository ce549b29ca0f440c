#include "plenum/core/development_stall.h"

#include <chrono>

#include "base/task_activity.h"

namespace plenum {

std::shared_ptr<DevelopmentStall> DevelopmentStall::fromEnvironment(const base::EnvironmentLookup& environment) {
  if (!environment("PLENUM_DESKTOP_SDK_DEV")) return nullptr;
  auto line = environment("PLENUM_DEV_STALL_LINE");
  if (!line || line->empty()) return nullptr;
  return std::make_shared<DevelopmentStall>(*line);
}

void DevelopmentStall::hold() {
  std::unique_lock lock(mutex_);
  heldThread_ = base::TaskActivity::currentThread();
  changed_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; });
  heldThread_ = 0;
}

bool DevelopmentStall::releaseHeld(int thread) {
  {
    std::lock_guard lock(mutex_);
    if (heldThread_ == 0 || heldThread_ != thread) return false;
    released_ = true;
  }
  changed_.notify_all();
  return true;
}

}  // namespace plenum
