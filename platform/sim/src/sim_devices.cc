#include "sim_devices.h"

#include "platform/sim/devices.h"

namespace platform::sim {

std::optional<AXPoint> SimPointer::location() const { return desktop_->devices().pointerLocation(); }
base::Status SimPointer::moveTo(AXPoint point) { return desktop_->devices().pointerEvent("move", point); }
base::Status SimPointer::press(PointerButton, AXPoint point) { return desktop_->devices().pointerEvent("press", point); }
base::Status SimPointer::release(PointerButton, AXPoint point) {
  return desktop_->devices().pointerEvent("release", point);
}
std::optional<std::chrono::steady_clock::duration> SimPointer::timeSinceLastMovement() const {
  return desktop_->devices().timeSinceLastMovement();
}

std::optional<OutputVolumeState> SimOutputVolume::read() const { return desktop_->devices().outputVolume(); }

std::optional<ApplicationVersion> SimApplicationVersions::version(std::string_view bundleId) const {
  return desktop_->devices().applicationVersion(bundleId);
}

}  // namespace platform::sim
