#include "hearken/asr_models.h"

#include "hearken/asr_error.h"
#include "hearken/ml_model_configuration_utils.h"
#include "hearken/model_names.h"

namespace hearken {

namespace fs = std::filesystem;

AsrModelsError AsrModelsError::modelNotFound(const std::string& name, const fs::path& location) {
  return {Kind::modelNotFound, name, "ASR model '" + name + "' not found at: " + location.string()};
}

AsrModelsError AsrModelsError::downloadFailed(const std::string& message) {
  return {Kind::downloadFailed, message, "Failed to download ASR models: " + message};
}

AsrModelsError AsrModelsError::loadingFailed(const std::string& message) {
  return {Kind::loadingFailed, message, "Failed to load ASR models: " + message};
}

AsrModelsError AsrModelsError::modelCompilationFailed(const std::string& message) {
  return {Kind::modelCompilationFailed, message,
          "Failed to compile ASR models: " + message + ". Try deleting the models and re-downloading."};
}

fs::path AsrModels::modelFolder(const fs::path& folder, AsrModelVersion version) {
  auto normal = folder.lexically_normal();
  if (normal.filename().empty()) normal = normal.parent_path();
  return normal.parent_path() / AsrModelVersionInfo::localFolder(version);
}

const NameSet& AsrModels::requiredModelNames() {
  static const NameSet names = ModelNames::ASR::requiredModels();
  return names;
}

bool AsrModels::modelsExist(const fs::path& folder) {
  return modelsExist(folder, AsrModelVersionInfo::recognize(folder), ParakeetEncoderPrecision::int8);
}

bool AsrModels::modelsExist(const fs::path& folder, AsrModelVersion version, ParakeetEncoderPrecision precision) {
  NameSet required;
  switch (version) {
    case AsrModelVersion::v2: required = ModelNames::ASR::requiredModels(); break;
    case AsrModelVersion::v3: required = ModelNames::ASR::requiredModelsV3(precision); break;
    case AsrModelVersion::tdtCtc110m: required = ModelNames::ASR::requiredModelsFused(); break;
    case AsrModelVersion::tdtJa: required = ModelNames::TDTJa::requiredModels(); break;
  }
  required.insert(AsrModelVersionInfo::vocabularyFile(version));
  const fs::path models = modelFolder(folder, version);
  for (const auto& name : required) {
    std::error_code error;
    if (!fs::exists(models / name, error)) return false;
  }
  return true;
}

fs::path AsrModels::defaultCacheDirectory(AsrModelVersion version, const Environment& environment) {
  return MLModelConfigurationUtils::defaultModelsDirectory(AsrModelVersionInfo::repo(version), environment);
}

platform::ModelConfiguration AsrModels::defaultConfiguration() {
  return MLModelConfigurationUtils::defaultConfiguration(platform::ComputeUnits::cpuAndNeuralEngine);
}

platform::ModelConfiguration AsrModels::optimizedConfiguration(bool enableFP16, const Environment& environment) {
  platform::ModelConfiguration configuration;
  configuration.computeUnits =
      environment("CI") ? platform::ComputeUnits::cpuOnly : platform::ComputeUnits::cpuAndNeuralEngine;
  configuration.allowLowPrecisionAccumulationOnGPU = enableFP16;
  return configuration;
}

bool AsrModels::isModelValid(AsrModelVersion, ParakeetEncoderPrecision) {
  throw ASRError::unsupportedPlatform("Parakeet models require a hardware-accelerated model runtime");
}

std::string AsrModels::computeUnitsName(platform::ComputeUnits units) {
  switch (units) {
    case platform::ComputeUnits::cpuOnly: return "cpuOnly";
    case platform::ComputeUnits::cpuAndGPU: return "cpuAndGPU";
    case platform::ComputeUnits::all: return "all";
    case platform::ComputeUnits::cpuAndNeuralEngine: return "cpuAndNeuralEngine";
  }
  return "unknown(" + std::to_string(static_cast<int>(units)) + ")";
}

}  // namespace hearken
