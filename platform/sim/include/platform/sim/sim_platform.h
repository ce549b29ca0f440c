#pragma once
// The simulated desktop: every service of Platform backed by a scriptable,
// deterministic scene. Tests build it directly; programs build it when
// QUILLMATE_PLATFORM / PLENUM_PLATFORM names a scene file.

#include <filesystem>
#include <memory>

#include "platform/platform.h"
#include "platform/sim/desktop.h"

namespace platform::sim {

struct SimPlatform {
  Platform platform;
  // The scene behind the services: tests change it and read what the product did.
  std::shared_ptr<Desktop> desktop;
};

// An empty desktop: no applications, empty settings and secrets.
SimPlatform create();
// A desktop loaded from a JSON scene file (see platform/sim/README.md).
// Throws std::runtime_error naming the file and the problem when the scene
// cannot be read or is not valid.
SimPlatform create(const std::filesystem::path& scene);

}  // namespace platform::sim
