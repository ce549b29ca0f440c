#include "platform/sim/test_model_runtime.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace platform::sim {
namespace {

constexpr const char* kFormat = "qm-test-model";

std::optional<TensorDataType> dataTypeFromString(const std::string& text) {
  for (auto type : {TensorDataType::float16, TensorDataType::float32, TensorDataType::float64,
                    TensorDataType::int32}) {
    if (toString(type) == text) return type;
  }
  return std::nullopt;
}

nlohmann::json featuresToJson(const std::vector<FeatureDescription>& features) {
  auto list = nlohmann::json::array();
  for (const auto& f : features) {
    list.push_back({{"name", f.name}, {"shape", f.shape}, {"dataType", std::string(toString(f.dataType))}});
  }
  return list;
}

bool featuresFromJson(const nlohmann::json& list, std::vector<FeatureDescription>& out) {
  if (!list.is_array()) return false;
  for (const auto& item : list) {
    if (!item.is_object() || !item.contains("name") || !item["name"].is_string() ||
        !item.contains("shape") || !item["shape"].is_array() || !item.contains("dataType") ||
        !item["dataType"].is_string()) {
      return false;
    }
    FeatureDescription feature;
    feature.name = item["name"].get<std::string>();
    for (const auto& d : item["shape"]) {
      if (!d.is_number_integer() || d.get<std::int64_t>() <= 0) return false;
      feature.shape.push_back(d.get<std::int64_t>());
    }
    auto type = dataTypeFromString(item["dataType"].get<std::string>());
    if (!type) return false;
    feature.dataType = *type;
    out.push_back(std::move(feature));
  }
  return true;
}

class TestModel final : public Model {
 public:
  explicit TestModel(TestModelSpec spec) : spec_(std::move(spec)) {}

  const std::vector<FeatureDescription>& inputs() const override { return spec_.inputs; }
  const std::vector<FeatureDescription>& outputs() const override { return spec_.outputs; }

  base::Result<FeatureMap> predict(const FeatureMap& inputs, const PredictionOptions& options) override {
    double sum = 0;
    for (const auto& feature : spec_.inputs) {
      auto it = inputs.find(feature.name);
      if (it == inputs.end()) return base::failure("predict", "missing input " + feature.name);
      if (it->second.shape() != feature.shape || it->second.dataType() != feature.dataType) {
        return base::failure("predict", "input " + feature.name + " has the wrong shape or type");
      }
      for (std::int64_t i = 0; i < it->second.count(); ++i) sum += it->second.get(i);
    }
    FeatureMap out;
    for (const auto& feature : spec_.outputs) {
      Tensor tensor;
      if (auto backing = options.outputBackings.find(feature.name); backing != options.outputBackings.end()) {
        if (backing->second.shape() != feature.shape || backing->second.dataType() != feature.dataType) {
          return base::failure("predict", "output backing " + feature.name + " has the wrong shape or type");
        }
        tensor = backing->second;
      } else {
        tensor = Tensor::zeros(feature.shape, feature.dataType);
      }
      for (std::int64_t i = 0; i < tensor.count(); ++i) {
        tensor.set(i, spec_.scale * sum + spec_.step * static_cast<double>(i));
      }
      out.emplace(feature.name, std::move(tensor));
    }
    return out;
  }

 private:
  TestModelSpec spec_;
};

void writeFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::string encodeTestModel(const TestModelSpec& spec) {
  nlohmann::json doc = {{"format", kFormat},
                        {"version", 1},
                        {"inputs", featuresToJson(spec.inputs)},
                        {"outputs", featuresToJson(spec.outputs)},
                        {"scale", spec.scale},
                        {"step", spec.step}};
  return doc.dump();
}

void writeTestModel(const std::filesystem::path& folder, const TestModelSpec& spec) {
  std::filesystem::create_directories(folder / "weights");
  writeFile(folder / "coremldata.bin", encodeTestModel(spec));
  writeFile(folder / "model.mil", "program(1.0)\n");
  writeFile(folder / "metadata.json", "[{\"shortDescription\":\"test model\"}]");
  std::string weights(4096, '\0');
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<char>((i * 31 + 7) & 0xff);
  writeFile(folder / "weights" / "weight.bin", weights);
}

base::Result<std::shared_ptr<Model>> TestModelRuntime::load(const std::filesystem::path& folder,
                                                            const ModelConfiguration& configuration) {
  std::ifstream in(folder / "coremldata.bin", std::ios::binary);
  if (!in) return base::failure("modelLoad", "cannot open " + (folder / "coremldata.bin").string());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = nlohmann::json::parse(text, nullptr, false);
  TestModelSpec spec;
  if (doc.is_discarded() || !doc.is_object() || doc.value("format", "") != kFormat ||
      !doc.contains("inputs") || !featuresFromJson(doc["inputs"], spec.inputs) ||
      !doc.contains("outputs") || !featuresFromJson(doc["outputs"], spec.outputs)) {
    return base::failure("modelLoad", "corrupt model description in " + folder.string());
  }
  spec.scale = doc.value("scale", 1.0);
  spec.step = doc.value("step", 0.0);
  {
    std::lock_guard lock(mutex_);
    loads_.push_back({folder, configuration});
  }
  return std::shared_ptr<Model>(std::make_shared<TestModel>(std::move(spec)));
}

std::vector<TestModelRuntime::LoadRecord> TestModelRuntime::loads() const {
  std::lock_guard lock(mutex_);
  return loads_;
}

}  // namespace platform::sim
