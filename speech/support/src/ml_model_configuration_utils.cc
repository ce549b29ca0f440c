#include "hearken/ml_model_configuration_utils.h"

namespace hearken {

std::filesystem::path MLModelConfigurationUtils::applicationSupportDirectory(const Environment& environment) {
  if (auto data = environment("XDG_DATA_HOME"); data && !data->empty() && data->front() == '/') {
    return *data;
  }
  const auto home = environment("HOME").value_or("/");
  return std::filesystem::path(home) / ".local" / "share";
}

std::filesystem::path MLModelConfigurationUtils::defaultModelsDirectory(std::optional<Repo> repo,
                                                                        const Environment& environment) {
  auto folder = applicationSupportDirectory(environment) / "Hearken" / "Models";
  if (repo) folder /= RepoInfo::folderName(*repo);
  return folder;
}

platform::ModelConfiguration MLModelConfigurationUtils::defaultConfiguration(platform::ComputeUnits computeUnits) {
  platform::ModelConfiguration configuration;
  configuration.computeUnits = computeUnits;
  configuration.allowLowPrecisionAccumulationOnGPU = true;
  return configuration;
}

platform::FeatureMap MLModelConfigurationUtils::prediction(platform::Model& model, const platform::FeatureMap& input,
                                                           const platform::PredictionOptions& options) {
  auto result = model.predict(input, options);
  if (!result) throw ModelRuntimeError(result.error());
  return std::move(result).value();
}

void MLModelConfigurationUtils::fill(platform::Tensor& array, double value) {
  if (array.dataType() != platform::TensorDataType::float32 && array.dataType() != platform::TensorDataType::int32) {
    return;
  }
  for (std::int64_t i = 0; i < array.count(); ++i) array.set(i, value);
}

}  // namespace hearken
