#include "asr_model_set_loads.h"

namespace hearken::detail {

std::optional<std::string> variantFor(AsrModelVersion version, ParakeetEncoderPrecision precision) {
  if (version != AsrModelVersion::v3) return std::nullopt;
  return std::string(ParakeetEncoderPrecisionInfo::rawValue(precision));
}

LoadedModels SetLoader::load(const std::vector<ModelEntry>& entries,
                             const std::function<void(const ModelEntry&)>& loaded) const {
  LoadedModels models;
  for (const auto& entry : entries) {
    auto one = hub.loadModelsOnce(AsrModelVersionInfo::repo(version), {entry.fileName}, parent, entry.computeUnits,
                                  variantFor(version, precision), progress, cancellation);
    if (auto it = one.find(entry.fileName); it != one.end()) {
      models[entry.fileName] = it->second;
      if (loaded) loaded(entry);
    }
  }
  return models;
}

}  // namespace hearken::detail
