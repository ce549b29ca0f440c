#pragma once
// ModelRuntime: loads compiled speech models from a model folder and runs
// predictions on tensors. The product only sees this interface; the shipped
// Linux build has no accelerated runtime and reports itself unavailable, tests
// use the deterministic runtime of platform/model_runtime/.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/model_runtime_tensor.h"

namespace platform {

enum class ComputeUnits { cpuOnly, cpuAndGPU, all, cpuAndNeuralEngine };

struct ModelConfiguration {
  ComputeUnits computeUnits = ComputeUnits::all;
  bool allowLowPrecisionAccumulationOnGPU = false;
  bool operator==(const ModelConfiguration&) const = default;
};

// One named input or output of a model.
struct FeatureDescription {
  std::string name;
  std::vector<std::int64_t> shape;
  TensorDataType dataType = TensorDataType::float32;
  bool operator==(const FeatureDescription&) const = default;
};

using FeatureMap = std::map<std::string, Tensor, std::less<>>;

struct PredictionOptions {
  // Tensors the model writes named outputs into instead of allocating its own.
  // A backing must have the output's shape and data type.
  FeatureMap outputBackings;
  // When set, an output written into its backing is left out of the returned
  // map (the caller reads the backing), so a prediction whose outputs are all
  // backed allocates nothing.
  bool omitBackedOutputs = false;
};

// A loaded model. predict() may be called from several threads at once.
class Model {
 public:
  virtual ~Model() = default;
  virtual const std::vector<FeatureDescription>& inputs() const = 0;
  virtual const std::vector<FeatureDescription>& outputs() const = 0;
  // Fails with a message naming the missing or mismatched feature.
  virtual base::Result<FeatureMap> predict(const FeatureMap& inputs,
                                           const PredictionOptions& options) = 0;
};

class ModelRuntime {
 public:
  virtual ~ModelRuntime() = default;
  // False when this machine has no runtime; load() then always fails.
  virtual bool available() const = 0;
  // Loads the compiled model folder (a "<name>.mlmodelc" directory). Errors
  // carry the code "modelLoad" and a readable message.
  virtual base::Result<std::shared_ptr<Model>> load(const std::filesystem::path& folder,
                                                    const ModelConfiguration& configuration) = 0;
};

// The runtime of machines without an accelerated one: every load fails.
std::shared_ptr<ModelRuntime> makeUnavailableModelRuntime();

}  // namespace platform
