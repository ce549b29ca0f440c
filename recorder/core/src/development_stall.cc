#include "plenum/core/development_stall.h"

#include <chrono>

namespace plenum {

std::shared_ptr<DevelopmentStall> DevelopmentStall::fromEnvironment(const base::EnvironmentLookup& environment) {
  if (!environment("PLENUM_DESKTOP_SDK_DEV")) return nullptr;
  auto queue = environment("PLENUM_DEV_STALL_QUEUE");
  if (!queue || queue->empty()) return nullptr;
  return std::make_shared<DevelopmentStall>(*queue);
}

void DevelopmentStall::hold() {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; });
}

void DevelopmentStall::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

}  // namespace plenum
