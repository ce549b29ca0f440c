#pragma once
// A deterministic model runtime for tests. A test model folder looks like a
// compiled model ("<name>.mlmodelc" with "coremldata.bin", "model.mil",
// "metadata.json" and "weights/weight.bin"); its "coremldata.bin" holds a
// small JSON description of the features and of what predict() computes, so
// downloads, validation and loading work on the very files a model hub serves.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/model_runtime.h"

namespace platform::sim {

struct TestModelSpec {
  std::vector<FeatureDescription> inputs;
  std::vector<FeatureDescription> outputs;
  // Output element i (row-major) = scale × (sum of every input element) + step × i.
  double scale = 1.0;
  double step = 0.0;
  bool operator==(const TestModelSpec&) const = default;
};

// The contents of "coremldata.bin" for a spec.
std::string encodeTestModel(const TestModelSpec& spec);
// Writes the model folder (created with its parents; existing files replaced).
void writeTestModel(const std::filesystem::path& folder, const TestModelSpec& spec);

// Loads test model folders. Thread-safe; remembers every successful load.
class TestModelRuntime final : public ModelRuntime {
 public:
  struct LoadRecord {
    std::filesystem::path folder;
    ModelConfiguration configuration;
  };

  bool available() const override { return true; }
  base::Result<std::shared_ptr<Model>> load(const std::filesystem::path& folder,
                                            const ModelConfiguration& configuration) override;

  std::vector<LoadRecord> loads() const;

 private:
  mutable std::mutex mutex_;
  std::vector<LoadRecord> loads_;
};

}  // namespace platform::sim
