#include "hearken/model_runtime_switch.h"

#include "hearken/app_logger.h"
#include "platform/sim/test_model_runtime.h"

namespace hearken {

std::shared_ptr<platform::ModelRuntime> selectModelRuntime(const Environment& environment, bool developmentMode,
                                                           std::shared_ptr<platform::SystemLog> log) {
  const auto requested = environment("HEARKEN_MODEL_RUNTIME");
  if (!requested || requested->empty()) return platform::makeUnavailableModelRuntime();
  const AppLogger logger(std::move(log), "ModelRuntime");
  if (*requested != "scripted") {
    logger.warning("HEARKEN_MODEL_RUNTIME=" + *requested + " is not known; using the machine's model runtime");
    return platform::makeUnavailableModelRuntime();
  }
  if (!developmentMode) {
    logger.warning("HEARKEN_MODEL_RUNTIME is honoured in development mode only; using the machine's model runtime");
    return platform::makeUnavailableModelRuntime();
  }
  logger.info("Using the scripted test model runtime");
  return std::make_shared<platform::sim::TestModelRuntime>();
}

}  // namespace hearken
