#pragma once
// What the test runtime's models share: the JSON form of feature lists, the
// folder layout of a compiled test model, and the checks of inputs and
// output backings every prediction makes. Internal to platform_model_runtime.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/model_runtime.h"

namespace platform::sim::detail {

inline constexpr const char* kTestModelFormat = "qm-test-model";

nlohmann::json featuresToJson(const std::vector<FeatureDescription>& features);
bool featuresFromJson(const nlohmann::json& list, std::vector<FeatureDescription>& out);

// Writes "coremldata.bin" with `description` beside the other files of a
// compiled model folder (created with its parents; existing files replaced).
void writeModelFolder(const std::filesystem::path& folder, const std::string& description);

// Fails unless every declared input is given with its shape and data type.
// Allocates nothing on success.
base::Status checkInputs(const FeatureMap& inputs, const std::vector<FeatureDescription>& declared);

// The backing the options lend for a declared output, or null when there
// is none; fails when it does not match the declaration. Allocates nothing.
base::Result<const Tensor*> backingFor(const FeatureDescription& feature, const PredictionOptions& options);

// Runs `write` on the tensor a declared output goes to (its backing, else a
// new zeroed tensor) and adds the output to `result` unless it was backed and
// the options leave backed outputs out.
template <class Write>
base::Status writeOutput(const FeatureDescription& feature, const PredictionOptions& options, FeatureMap& result,
                         Write&& write) {
  auto backing = backingFor(feature, options);
  if (!backing) return base::failure(backing.error());
  if (const Tensor* lent = backing.value()) {
    // A backing is memory the caller lends for writing; the tensor object itself is not changed.
    write(const_cast<Tensor&>(*lent));
    if (!options.omitBackedOutputs) result.insert_or_assign(feature.name, *lent);
    return {};
  }
  Tensor fresh = Tensor::zeros(feature.shape, feature.dataType);
  write(fresh);
  result.insert_or_assign(feature.name, std::move(fresh));
  return {};
}

// The scripted model a "kind": "scripted" description holds; null when the
// description is malformed (scripted_model.cc).
std::shared_ptr<Model> makeScriptedModel(const nlohmann::json& description, std::vector<FeatureDescription> inputs,
                                         std::vector<FeatureDescription> outputs);

}  // namespace platform::sim::detail
