#pragma once
// MLModelConfigurationUtils: the default folder of downloaded models, the
// standard model configuration, a throwing prediction call and a fill of a
// tensor with one value. Stateless and thread-safe.

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "hearken/environment.h"
#include "hearken/repo.h"
#include "platform/model_runtime.h"

namespace hearken {

// A failure reported by the model runtime (load or prediction); what() is
// the runtime's message.
class ModelRuntimeError : public std::runtime_error {
 public:
  explicit ModelRuntimeError(const base::Error& error) : std::runtime_error(error.message), code_(error.code) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

struct MLModelConfigurationUtils {
  // The user's application data folder: $XDG_DATA_HOME, else ~/.local/share.
  static std::filesystem::path applicationSupportDirectory(const Environment& environment = processEnvironment());
  // <application data>/Hearken/Models[/<folder of repo>]. Nothing is created.
  static std::filesystem::path defaultModelsDirectory(std::optional<Repo> repo = std::nullopt,
                                                      const Environment& environment = processEnvironment());
  static platform::ModelConfiguration defaultConfiguration(platform::ComputeUnits computeUnits);
  // Throws ModelRuntimeError.
  static platform::FeatureMap prediction(platform::Model& model, const platform::FeatureMap& input,
                                         const platform::PredictionOptions& options);
  // float32 and int32 tensors take the value; other types are left unchanged.
  static void fill(platform::Tensor& array, double value);
};

}  // namespace hearken
