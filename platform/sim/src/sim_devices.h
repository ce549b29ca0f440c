#pragma once
// The simulated pointer, sound output and installed versions: adapters
// over Desktop::devices(). Internal to platform::sim.

#include <memory>

#include "platform/application_versions.h"
#include "platform/output_volume.h"
#include "platform/sim/desktop.h"
#include "platform/synthetic_pointer.h"

namespace platform::sim {

class SimPointer final : public SyntheticPointer {
 public:
  explicit SimPointer(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  std::optional<AXPoint> location() const override;
  base::Status moveTo(AXPoint point) override;
  base::Status press(PointerButton button, AXPoint point) override;
  base::Status release(PointerButton button, AXPoint point) override;
  std::optional<std::chrono::steady_clock::duration> timeSinceLastMovement() const override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimOutputVolume final : public OutputVolume {
 public:
  explicit SimOutputVolume(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  std::optional<OutputVolumeState> read() const override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimApplicationVersions final : public ApplicationVersions {
 public:
  explicit SimApplicationVersions(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  std::optional<ApplicationVersion> version(std::string_view bundleId) const override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

}  // namespace platform::sim
