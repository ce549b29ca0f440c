#pragma once
// Which model runtime the engine loads its models with.
//
// This build has no runtime for compiled speech models: the machine's runtime
// reports itself unavailable, every model load fails, and callers take their
// "models not available" road. For development and tests, setting
// HEARKEN_MODEL_RUNTIME=scripted selects the test runtime, which loads the
// scripted model folders that ScriptedModelSet writes (and plain test
// models). The variable is honoured in development mode only; elsewhere it is
// ignored with a warning.

#include <memory>

#include "hearken/environment.h"
#include "platform/model_runtime.h"

namespace platform {
class SystemLog;
}

namespace hearken {

std::shared_ptr<platform::ModelRuntime> selectModelRuntime(const Environment& environment, bool developmentMode,
                                                           std::shared_ptr<platform::SystemLog> log = nullptr);

}  // namespace hearken
