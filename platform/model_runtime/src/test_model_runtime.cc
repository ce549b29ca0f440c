#include "platform/sim/test_model_runtime.h"

#include <fstream>
#include <iterator>

#include "test_model_io.h"

namespace platform::sim {
namespace {

class TestModel final : public Model {
 public:
  explicit TestModel(TestModelSpec spec) : spec_(std::move(spec)) {}

  const std::vector<FeatureDescription>& inputs() const override { return spec_.inputs; }
  const std::vector<FeatureDescription>& outputs() const override { return spec_.outputs; }

  base::Result<FeatureMap> predict(const FeatureMap& inputs, const PredictionOptions& options) override {
    if (auto checked = detail::checkInputs(inputs, spec_.inputs); !checked) return base::failure(checked.error());
    double sum = 0;
    for (const auto& feature : spec_.inputs) {
      const Tensor& input = inputs.find(feature.name)->second;
      for (std::int64_t i = 0; i < input.count(); ++i) sum += input.get(i);
    }
    FeatureMap out;
    for (const auto& feature : spec_.outputs) {
      auto written = detail::writeOutput(feature, options, out, [&](Tensor& tensor) {
        for (std::int64_t i = 0; i < tensor.count(); ++i) {
          tensor.set(i, spec_.scale * sum + spec_.step * static_cast<double>(i));
        }
      });
      if (!written) return base::failure(written.error());
    }
    return out;
  }

 private:
  TestModelSpec spec_;
};

}  // namespace

std::string encodeTestModel(const TestModelSpec& spec) {
  nlohmann::json doc = {{"format", detail::kTestModelFormat},
                        {"version", 1},
                        {"inputs", detail::featuresToJson(spec.inputs)},
                        {"outputs", detail::featuresToJson(spec.outputs)},
                        {"scale", spec.scale},
                        {"step", spec.step}};
  return doc.dump();
}

void writeTestModel(const std::filesystem::path& folder, const TestModelSpec& spec) {
  detail::writeModelFolder(folder, encodeTestModel(spec));
}

base::Result<std::shared_ptr<Model>> TestModelRuntime::load(const std::filesystem::path& folder,
                                                            const ModelConfiguration& configuration) {
  std::ifstream in(folder / "coremldata.bin", std::ios::binary);
  if (!in) return base::failure("modelLoad", "cannot open " + (folder / "coremldata.bin").string());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = nlohmann::json::parse(text, nullptr, false);
  std::vector<FeatureDescription> inputs;
  std::vector<FeatureDescription> outputs;
  if (doc.is_discarded() || !doc.is_object() || doc.value("format", "") != detail::kTestModelFormat ||
      !doc.contains("inputs") || !detail::featuresFromJson(doc["inputs"], inputs) || !doc.contains("outputs") ||
      !detail::featuresFromJson(doc["outputs"], outputs)) {
    return base::failure("modelLoad", "corrupt model description in " + folder.string());
  }
  std::shared_ptr<Model> model;
  if (doc.value("kind", "") == "scripted") {
    auto scripted = detail::makeScriptedModel(doc, std::move(inputs), std::move(outputs));
    if (!scripted) return base::failure("modelLoad", "corrupt model description in " + folder.string());
    model = std::move(scripted);
  } else {
    TestModelSpec spec{std::move(inputs), std::move(outputs), doc.value("scale", 1.0), doc.value("step", 0.0)};
    model = std::make_shared<TestModel>(std::move(spec));
  }
  {
    std::lock_guard lock(mutex_);
    loads_.push_back({folder, configuration});
  }
  return model;
}

std::vector<TestModelRuntime::LoadRecord> TestModelRuntime::loads() const {
  std::lock_guard lock(mutex_);
  return loads_;
}

}  // namespace platform::sim
