#pragma once
// Repository loads of the models of one set, without the per-load recovery
// of ModelHub::loadModels: the caller recovers the whole set at once
// (ModelHub::withCacheRecovery). Internal to the recognizer.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hearken/asr_model_version.h"
#include "hearken/cancellation.h"
#include "hearken/download_types.h"
#include "hearken/model_hub.h"

namespace hearken::detail {

struct ModelEntry {
  std::string fileName;
  platform::ComputeUnits computeUnits = platform::ComputeUnits::cpuAndNeuralEngine;
};

// "int8" or "int4" for v3, none for the other versions.
std::optional<std::string> variantFor(AsrModelVersion version, ParakeetEncoderPrecision precision);

struct SetLoader {
  ModelHub& hub;
  AsrModelVersion version;
  ParakeetEncoderPrecision precision;
  std::filesystem::path parent;  // where repository folders live
  const ProgressHandler& progress;
  const CancellationToken& cancellation;

  // One repository load per entry, in order; `loaded` runs after each.
  LoadedModels load(const std::vector<ModelEntry>& entries,
                    const std::function<void(const ModelEntry&)>& loaded = {}) const;
};

}  // namespace hearken::detail
