#include "test_model_io.h"

#include <fstream>
#include <stdexcept>

namespace platform::sim::detail {
namespace {

std::optional<TensorDataType> dataTypeFromString(const std::string& text) {
  for (auto type : {TensorDataType::float16, TensorDataType::float32, TensorDataType::float64,
                    TensorDataType::int32}) {
    if (toString(type) == text) return type;
  }
  return std::nullopt;
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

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

void writeModelFolder(const std::filesystem::path& folder, const std::string& description) {
  std::filesystem::create_directories(folder / "weights");
  writeFile(folder / "coremldata.bin", description);
  writeFile(folder / "model.mil", "program(1.0)\n");
  writeFile(folder / "metadata.json", "[{\"shortDescription\":\"test model\"}]");
  std::string weights(4096, '\0');
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<char>((i * 31 + 7) & 0xff);
  writeFile(folder / "weights" / "weight.bin", weights);
}

base::Status checkInputs(const FeatureMap& inputs, const std::vector<FeatureDescription>& declared) {
  for (const auto& feature : declared) {
    auto it = inputs.find(feature.name);
    if (it == inputs.end()) return base::failure("predict", "missing input " + feature.name);
    if (!it->second || it->second.shape() != feature.shape || it->second.dataType() != feature.dataType) {
      return base::failure("predict", "input " + feature.name + " has the wrong shape or type");
    }
  }
  return {};
}

base::Result<const Tensor*> backingFor(const FeatureDescription& feature, const PredictionOptions& options) {
  auto backing = options.outputBackings.find(feature.name);
  if (backing == options.outputBackings.end()) return static_cast<const Tensor*>(nullptr);
  if (backing->second.shape() != feature.shape || backing->second.dataType() != feature.dataType) {
    return base::failure("predict", "output backing " + feature.name + " has the wrong shape or type");
  }
  return &backing->second;
}

}  // namespace platform::sim::detail
