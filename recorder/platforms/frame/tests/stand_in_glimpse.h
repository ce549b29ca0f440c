#pragma once
// The UI recorder service of the recorders' tests: the stand-in library
// (GLIMPSE_STAND_IN, defined by the test target), which records nothing and
// fails for process 13 only; queued dumps run with the scene's virtual time.

#include <memory>
#include <optional>
#include <string>

#include "frame_test_support.h"
#include "plenum/uirecorder/glimpse_service.h"

namespace plenum::test {

inline std::shared_ptr<GlimpseService> standInGlimpse(FrameScene& scene) {
  GlimpseService::Options glimpse;
  glimpse.logContext = scene.logContext;
  glimpse.queue = scene.scheduler.makeQueue("ui-recorder");
  glimpse.environment = [](const std::string& name) -> std::optional<std::string> {
    if (name == "PLENUM_GLIMPSE_DYLIB") return std::string(GLIMPSE_STAND_IN);
    return std::nullopt;
  };
  return GlimpseService::create(glimpse);
}

}  // namespace plenum::test
