#include "platform/sim/devices.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/sim/desktop.h"

namespace platform::sim {

namespace {
std::string describePoint(AXPoint point) {
  auto number = [](double v) {
    std::string text = std::to_string(v);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
  };
  return number(point.x) + "," + number(point.y);
}
}  // namespace

struct Devices::State {
  mutable std::mutex mutex;
  std::optional<AXPoint> pointer = AXPoint{0, 0};
  std::optional<std::chrono::steady_clock::duration> idle;
  std::vector<AXPoint> presses;
  std::vector<AXPoint> releases;
  bool failPress = false;
  bool failRelease = false;
  std::optional<OutputVolumeState> volume;
  std::map<std::string, ApplicationVersion, std::less<>> versions;
};

Devices::Devices(Desktop& desktop) : desktop_(desktop), state_(std::make_unique<State>()) {}
Devices::~Devices() = default;

void Devices::setPointerLocation(std::optional<AXPoint> location) {
  std::lock_guard lock(state_->mutex);
  state_->pointer = location;
}

std::optional<AXPoint> Devices::pointerLocation() const {
  std::lock_guard lock(state_->mutex);
  return state_->pointer;
}

void Devices::setTimeSinceLastMovement(std::optional<std::chrono::steady_clock::duration> idle) {
  std::lock_guard lock(state_->mutex);
  state_->idle = idle;
}

std::optional<std::chrono::steady_clock::duration> Devices::timeSinceLastMovement() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle;
}

std::vector<AXPoint> Devices::presses() const {
  std::lock_guard lock(state_->mutex);
  return state_->presses;
}

std::vector<AXPoint> Devices::releases() const {
  std::lock_guard lock(state_->mutex);
  return state_->releases;
}

void Devices::failPointerEvents(bool press, bool release) {
  std::lock_guard lock(state_->mutex);
  state_->failPress = press;
  state_->failRelease = release;
}

base::Status Devices::pointerEvent(std::string_view kind, AXPoint point) {
  {
    std::lock_guard lock(state_->mutex);
    if ((kind == "press" && state_->failPress) || (kind == "release" && state_->failRelease)) {
      return base::failure("pointer.failed", "The pointer event could not be posted");
    }
    state_->pointer = point;
    if (kind == "press") state_->presses.push_back(point);
    if (kind == "release") state_->releases.push_back(point);
  }
  desktop_.recordAction("pointer " + std::string(kind) + " " + describePoint(point));
  return {};
}

void Devices::setOutputVolume(std::optional<OutputVolumeState> state) {
  std::lock_guard lock(state_->mutex);
  state_->volume = std::move(state);
}

std::optional<OutputVolumeState> Devices::outputVolume() const {
  std::lock_guard lock(state_->mutex);
  return state_->volume;
}

void Devices::setApplicationVersion(std::string bundleId, ApplicationVersion version) {
  std::lock_guard lock(state_->mutex);
  state_->versions[std::move(bundleId)] = std::move(version);
}

std::optional<ApplicationVersion> Devices::applicationVersion(std::string_view bundleId) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->versions.find(bundleId);
  if (it == state_->versions.end()) return std::nullopt;
  return it->second;
}

}  // namespace platform::sim
