#pragma once
// Devices: the simulated desktop's mouse pointer, sound output and
// installed application versions. The test sets them and reads back what
// the product did with the pointer (moves, presses and releases, also in
// Desktop::actions() as "pointer move 10,20", "pointer press 10,20",
// "pointer release 10,20").
//
// Part of Desktop (Desktop::devices()); thread-safe.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application_versions.h"
#include "platform/ax_value.h"
#include "base/result.h"
#include "platform/output_volume.h"

namespace platform::sim {

class Desktop;

class Devices {
 public:
  explicit Devices(Desktop& desktop);
  ~Devices();
  Devices(const Devices&) = delete;
  Devices& operator=(const Devices&) = delete;

  // --- Pointer.
  void setPointerLocation(std::optional<AXPoint> location);
  std::optional<AXPoint> pointerLocation() const;
  // How long ago the user moved the pointer; nullopt: the desktop cannot tell.
  void setTimeSinceLastMovement(std::optional<std::chrono::steady_clock::duration> idle);
  std::optional<std::chrono::steady_clock::duration> timeSinceLastMovement() const;
  // The pointer's presses (left button) and releases, as points, in order.
  std::vector<AXPoint> presses() const;
  std::vector<AXPoint> releases() const;
  // Makes press or release events fail from now on.
  void failPointerEvents(bool press, bool release);

  // --- Sound output: nullopt when the sound server cannot be asked.
  void setOutputVolume(std::optional<OutputVolumeState> state);

  // --- Installed versions by bundle id.
  void setApplicationVersion(std::string bundleId, ApplicationVersion version);

  // --- Entry points of the simulated services.
  base::Status pointerEvent(std::string_view kind, AXPoint point);
  std::optional<OutputVolumeState> outputVolume() const;
  std::optional<ApplicationVersion> applicationVersion(std::string_view bundleId) const;

 private:
  struct State;
  Desktop& desktop_;
  std::unique_ptr<State> state_;
};

}  // namespace platform::sim
