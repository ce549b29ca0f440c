#include "platform/sim/scripted_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "test_model_io.h"

namespace platform::sim {
namespace {

constexpr const char* kRoles[] = {"preprocessor", "encoder", "fusedFrontEnd", "predictionNetwork", "jointNetwork"};

std::int64_t framesFor(std::int64_t samples) {
  return (samples + kScriptedFrameSamples - 1) / kScriptedFrameSamples;
}

// Integer arithmetic the compiler must keep: a fixed CPU cost per call.
void burn(std::int64_t rounds) {
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::int64_t i = 0; i < rounds; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    asm volatile("" : "+r"(x));
  }
}

const Tensor& input(const FeatureMap& inputs, const std::string& name) { return inputs.find(name)->second; }

// Element 0 of an output; an output declared without elements stays empty.
void setFirst(Tensor& out, double value) {
  if (out.count() > 0) out.set(0, value);
}

// Element `index` (row-major) of a float32 tensor, through its strides.
float* floatAt(const Tensor& tensor, std::int64_t index) {
  return reinterpret_cast<float*>(static_cast<unsigned char*>(tensor.data()) + tensor.byteOffset(index));
}

// The code of frame `f`: its sample of largest magnitude (valid samples
// only) times 1000, rounded; 0 for a frame beyond the audio.
float frameCode(const Tensor& audio, std::int64_t validSamples, std::int64_t f) {
  const auto* samples = static_cast<const float*>(audio.data());
  const std::int64_t stride = audio.strides().back();
  const std::int64_t begin = f * kScriptedFrameSamples;
  const std::int64_t end = std::min(validSamples, begin + kScriptedFrameSamples);
  float loudest = 0;
  for (std::int64_t i = begin; i < end; ++i) {
    const float v = samples[i * stride];
    if (std::fabs(v) > std::fabs(loudest)) loudest = v;
  }
  return static_cast<float>(std::lround(static_cast<double>(loudest) * 1000.0));
}

class ScriptedModel final : public Model {
 public:
  explicit ScriptedModel(ScriptedModelSpec spec) : spec_(std::move(spec)) {}

  const std::vector<FeatureDescription>& inputs() const override { return spec_.inputs; }
  const std::vector<FeatureDescription>& outputs() const override { return spec_.outputs; }

  base::Result<FeatureMap> predict(const FeatureMap& inputs, const PredictionOptions& options) override {
    if (auto checked = detail::checkInputs(inputs, spec_.inputs); !checked) return base::failure(checked.error());
    burn(spec_.workPerCall);
    FeatureMap result;
    for (const auto& feature : spec_.outputs) {
      auto written = detail::writeOutput(feature, options, result,
                                         [&](Tensor& tensor) { write(feature.name, inputs, tensor); });
      if (!written) return base::failure(written.error());
    }
    return result;
  }

 private:
  void write(const std::string& name, const FeatureMap& inputs, Tensor& out) const {
    switch (spec_.role) {
      case ScriptedRole::preprocessor: return writePreprocessor(name, inputs, out);
      case ScriptedRole::encoder: return writeEncoder(name, inputs, out);
      case ScriptedRole::fusedFrontEnd: return writeFused(name, inputs, out);
      case ScriptedRole::predictionNetwork: return writePrediction(name, inputs, out);
      case ScriptedRole::jointNetwork: return writeJoint(name, inputs, out);
    }
  }

  static std::int64_t validSamples(const FeatureMap& inputs, const Tensor& audio) {
    const auto length = static_cast<std::int64_t>(input(inputs, "audio_length").get(0));
    return std::clamp<std::int64_t>(length, 0, audio.shape().back());
  }

  void writePreprocessor(const std::string& name, const FeatureMap& inputs, Tensor& out) const {
    const Tensor& audio = input(inputs, "audio_signal");
    const std::int64_t valid = validSamples(inputs, audio);
    if (name == "mel") {
      for (std::int64_t f = 0; f < out.count(); ++f) *floatAt(out, f) = frameCode(audio, valid, f);
    } else if (name == "mel_length") {
      setFirst(out, static_cast<double>(valid));
    }
  }

  // Writes frame codes into an encoder output of either layout: hidden
  // element 0 of each valid frame holds its code, everything else is 0.
  template <class Code>
  void writeEncoderFrames(Tensor& out, std::int64_t validFrames, Code&& code) const {
    const std::int64_t frames = out.shape()[spec_.timeMajor ? 1 : 2];
    const std::int64_t hidden = out.shape()[spec_.timeMajor ? 2 : 1];
    auto* base = static_cast<float*>(out.data());
    const std::int64_t frameStride = out.strides()[spec_.timeMajor ? 1 : 2];
    const std::int64_t hiddenStride = out.strides()[spec_.timeMajor ? 2 : 1];
    for (std::int64_t f = 0; f < frames; ++f) {
      for (std::int64_t h = 0; h < hidden; ++h) base[f * frameStride + h * hiddenStride] = 0;
      if (f < validFrames) base[f * frameStride] = code(f);
    }
  }

  void writeEncoder(const std::string& name, const FeatureMap& inputs, Tensor& out) const {
    const Tensor& mel = input(inputs, "mel");
    const auto length = static_cast<std::int64_t>(input(inputs, spec_.inputs[1].name).get(0));
    const std::int64_t valid = std::clamp<std::int64_t>(framesFor(std::max<std::int64_t>(length, 0)), 0, mel.count());
    if (name == "encoder") {
      writeEncoderFrames(out, valid, [&](std::int64_t f) { return *floatAt(mel, f); });
    } else if (name == "encoder_length") {
      setFirst(out, static_cast<double>(valid));
    }
  }

  void writeFused(const std::string& name, const FeatureMap& inputs, Tensor& out) const {
    const Tensor& audio = input(inputs, "audio_signal");
    const std::int64_t valid = validSamples(inputs, audio);
    if (name == "encoder") {
      writeEncoderFrames(out, framesFor(valid), [&](std::int64_t f) { return frameCode(audio, valid, f); });
    } else if (name == "encoder_length") {
      setFirst(out, static_cast<double>(framesFor(valid)));
    }
  }

  void writePrediction(const std::string& name, const FeatureMap& inputs, Tensor& out) const {
    if (name == "decoder") {
      for (std::int64_t i = 0; i < out.count(); ++i) out.set(i, 0);
      setFirst(out, input(inputs, "targets").get(0));
      return;
    }
    const bool hidden = name == "h_out";
    if (!hidden && name != "c_out") return;
    const Tensor& state = input(inputs, hidden ? "h_in" : "c_in");
    const double first = state.get(0);
    // The new state is written into the input arrays when they back the output.
    if (!out.sharesStorageWith(state) || out.data() != state.data() || out.strides() != state.strides()) {
      for (std::int64_t i = 0; i < std::min(out.count(), state.count()); ++i) out.set(i, state.get(i));
    }
    setFirst(out, hidden ? first + 1.0 : first);
  }

  const ScriptedJointRule* rule(int code, int lastToken) const {
    const ScriptedJointRule* any = nullptr;
    for (const auto& r : spec_.rules) {
      if (r.frameCode != code) continue;
      if (r.afterToken == lastToken) return &r;
      if (!r.afterToken && !any) any = &r;
    }
    return any;
  }

  void writeJoint(const std::string& name, const FeatureMap& inputs, Tensor& out) const {
    const int code = static_cast<int>(std::lround(input(inputs, "encoder_step").get(0)));
    const int last = static_cast<int>(std::lround(input(inputs, "decoder_step").get(0)));
    const ScriptedJointRule* r = rule(code, last);
    if (name == "token_id") {
      setFirst(out, r ? r->token : spec_.blankId);
    } else if (name == "token_prob") {
      setFirst(out, r ? r->probability : spec_.blankProbability);
    } else if (name == "duration") {
      setFirst(out, r ? r->durationBin : spec_.blankDurationBin);
    } else if (name == "top_k_ids" || name == "top_k_logits") {
      const bool ids = name == "top_k_ids";
      for (std::int64_t i = 0; i < out.count(); ++i) {
        std::pair<int, float> candidate{spec_.blankId, i == 0 && !r ? 0.0f : -100.0f};
        if (r && i < static_cast<std::int64_t>(r->topK.size())) candidate = r->topK[static_cast<std::size_t>(i)];
        out.set(i, ids ? static_cast<double>(candidate.first) : static_cast<double>(candidate.second));
      }
    }
  }

  ScriptedModelSpec spec_;
};

FeatureDescription feature(std::string name, std::vector<std::int64_t> shape, TensorDataType type) {
  return {std::move(name), std::move(shape), type};
}

}  // namespace

ScriptedModelSpec ScriptedModelSpec::preprocessor(std::int64_t windowSamples) {
  ScriptedModelSpec spec;
  spec.role = ScriptedRole::preprocessor;
  spec.inputs = {feature("audio_signal", {1, windowSamples}, TensorDataType::float32),
                 feature("audio_length", {1}, TensorDataType::int32)};
  spec.outputs = {feature("mel", {1, framesFor(windowSamples)}, TensorDataType::float32),
                  feature("mel_length", {1}, TensorDataType::int32)};
  return spec;
}

ScriptedModelSpec ScriptedModelSpec::encoder(int hiddenSize, std::int64_t windowSamples, std::string lengthInput) {
  ScriptedModelSpec spec;
  spec.role = ScriptedRole::encoder;
  const std::int64_t frames = framesFor(windowSamples);
  spec.inputs = {feature("mel", {1, frames}, TensorDataType::float32),
                 feature(std::move(lengthInput), {1}, TensorDataType::int32)};
  spec.outputs = {feature("encoder", {1, hiddenSize, frames}, TensorDataType::float32),
                  feature("encoder_length", {1}, TensorDataType::int32)};
  return spec;
}

ScriptedModelSpec ScriptedModelSpec::fusedFrontEnd(int hiddenSize, std::int64_t windowSamples) {
  ScriptedModelSpec spec;
  spec.role = ScriptedRole::fusedFrontEnd;
  spec.inputs = {feature("audio_signal", {1, windowSamples}, TensorDataType::float32),
                 feature("audio_length", {1}, TensorDataType::int32)};
  spec.outputs = {feature("encoder", {1, hiddenSize, framesFor(windowSamples)}, TensorDataType::float32),
                  feature("encoder_length", {1}, TensorDataType::int32)};
  return spec;
}

ScriptedModelSpec ScriptedModelSpec::predictionNetwork(int layers) {
  ScriptedModelSpec spec;
  spec.role = ScriptedRole::predictionNetwork;
  const std::vector<std::int64_t> state{layers, 1, kScriptedDecoderWidth};
  spec.inputs = {feature("targets", {1, 1}, TensorDataType::int32),
                 feature("target_length", {1}, TensorDataType::int32),
                 feature("h_in", state, TensorDataType::float32), feature("c_in", state, TensorDataType::float32)};
  spec.outputs = {feature("decoder", {1, kScriptedDecoderWidth, 1}, TensorDataType::float32),
                  feature("h_out", state, TensorDataType::float32), feature("c_out", state, TensorDataType::float32)};
  return spec;
}

ScriptedModelSpec ScriptedModelSpec::jointNetwork(int hiddenSize, int blankId, std::vector<ScriptedJointRule> rules,
                                                  int topK) {
  ScriptedModelSpec spec;
  spec.role = ScriptedRole::jointNetwork;
  spec.blankId = blankId;
  spec.rules = std::move(rules);
  spec.inputs = {feature("encoder_step", {1, hiddenSize, 1}, TensorDataType::float32),
                 feature("decoder_step", {1, kScriptedDecoderWidth, 1}, TensorDataType::float32)};
  spec.outputs = {feature("token_id", {1, 1, 1}, TensorDataType::int32),
                  feature("token_prob", {1, 1, 1}, TensorDataType::float32),
                  feature("duration", {1, 1, 1}, TensorDataType::int32)};
  if (topK > 0) {
    spec.outputs.push_back(feature("top_k_ids", {1, 1, topK}, TensorDataType::int32));
    spec.outputs.push_back(feature("top_k_logits", {1, 1, topK}, TensorDataType::float32));
  }
  return spec;
}

std::string encodeScriptedModel(const ScriptedModelSpec& spec) {
  auto rules = nlohmann::json::array();
  for (const auto& r : spec.rules) {
    nlohmann::json rule = {{"frameCode", r.frameCode}, {"token", r.token}, {"probability", r.probability},
                           {"durationBin", r.durationBin}};
    if (r.afterToken) rule["afterToken"] = *r.afterToken;
    if (!r.topK.empty()) rule["topK"] = r.topK;
    rules.push_back(std::move(rule));
  }
  nlohmann::json doc = {{"format", detail::kTestModelFormat},
                        {"version", 1},
                        {"kind", "scripted"},
                        {"role", kRoles[static_cast<int>(spec.role)]},
                        {"inputs", detail::featuresToJson(spec.inputs)},
                        {"outputs", detail::featuresToJson(spec.outputs)},
                        {"timeMajor", spec.timeMajor},
                        {"blankId", spec.blankId},
                        {"blankDurationBin", spec.blankDurationBin},
                        {"blankProbability", spec.blankProbability},
                        {"rules", std::move(rules)},
                        {"workPerCall", spec.workPerCall}};
  return doc.dump();
}

void writeScriptedModel(const std::filesystem::path& folder, const ScriptedModelSpec& spec) {
  detail::writeModelFolder(folder, encodeScriptedModel(spec));
}

namespace detail {

namespace {

bool hasFeature(const std::vector<FeatureDescription>& list, std::string_view name, TensorDataType type,
                std::size_t rank) {
  for (const auto& f : list) {
    if (f.name == name) return f.dataType == type && f.shape.size() == rank;
  }
  return false;
}

// An output the model writes through raw float access: absent, or float32 of that rank.
bool writableOutput(const std::vector<FeatureDescription>& list, std::string_view name, std::size_t rank) {
  for (const auto& f : list) {
    if (f.name == name) return f.dataType == TensorDataType::float32 && f.shape.size() == rank;
  }
  return true;
}

// The features a role reads and writes by position must be there with the
// element types and ranks predict() relies on.
bool wellFormed(const ScriptedModelSpec& spec) {
  using T = TensorDataType;
  const auto& in = spec.inputs;
  switch (spec.role) {
    case ScriptedRole::preprocessor:
    case ScriptedRole::fusedFrontEnd:
      return hasFeature(in, "audio_signal", T::float32, 2) && hasFeature(in, "audio_length", T::int32, 1) &&
             (spec.role == ScriptedRole::preprocessor ? writableOutput(spec.outputs, "mel", 2)
                                                      : writableOutput(spec.outputs, "encoder", 3));
    case ScriptedRole::encoder:
      return in.size() == 2 && hasFeature(in, "mel", T::float32, 2) && in[1].dataType == T::int32 &&
             writableOutput(spec.outputs, "encoder", 3);
    case ScriptedRole::predictionNetwork:
      return hasFeature(in, "targets", T::int32, 2) && hasFeature(in, "h_in", T::float32, 3) &&
             hasFeature(in, "c_in", T::float32, 3);
    case ScriptedRole::jointNetwork:
      return hasFeature(in, "encoder_step", T::float32, 3) && hasFeature(in, "decoder_step", T::float32, 3);
  }
  return false;
}

}  // namespace

std::shared_ptr<Model> makeScriptedModel(const nlohmann::json& doc, std::vector<FeatureDescription> inputs,
                                         std::vector<FeatureDescription> outputs) {
  try {
    ScriptedModelSpec spec;
    const std::string role = doc.at("role").get<std::string>();
    bool known = false;
    for (int i = 0; i < 5; ++i) {
      if (role == kRoles[i]) {
        spec.role = static_cast<ScriptedRole>(i);
        known = true;
      }
    }
    if (!known) return nullptr;
    spec.inputs = std::move(inputs);
    spec.outputs = std::move(outputs);
    spec.timeMajor = doc.value("timeMajor", false);
    spec.blankId = doc.value("blankId", 8192);
    spec.blankDurationBin = doc.value("blankDurationBin", 1);
    spec.blankProbability = doc.value("blankProbability", 1.0f);
    spec.workPerCall = doc.value("workPerCall", std::int64_t{0});
    for (const auto& r : doc.value("rules", nlohmann::json::array())) {
      ScriptedJointRule rule;
      rule.frameCode = r.at("frameCode").get<int>();
      rule.token = r.at("token").get<int>();
      rule.probability = r.value("probability", 1.0f);
      rule.durationBin = r.value("durationBin", 1);
      if (r.contains("afterToken")) rule.afterToken = r.at("afterToken").get<int>();
      if (r.contains("topK")) rule.topK = r.at("topK").get<std::vector<std::pair<int, float>>>();
      spec.rules.push_back(std::move(rule));
    }
    if (!wellFormed(spec)) return nullptr;
    return std::make_shared<ScriptedModel>(std::move(spec));
  } catch (const nlohmann::json::exception&) {
    return nullptr;
  }
}

}  // namespace detail

}  // namespace platform::sim
