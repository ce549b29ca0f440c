#include "hearken/scripted_model_set.h"

#include <map>

#include <nlohmann/json.hpp>

#include "base/safe_file.h"
#include "hearken/asr_models.h"

namespace hearken {

namespace fs = std::filesystem;
using platform::sim::ScriptedModelSpec;

ScriptedModelSpec ScriptedModelSet::preprocessorSpec() const {
  auto spec = AsrModelVersionInfo::hasFusedEncoder(version)
                  ? ScriptedModelSpec::fusedFrontEnd(AsrModelVersionInfo::encoderHiddenSize(version))
                  : ScriptedModelSpec::preprocessor();
  spec.workPerCall = workPerCall;
  return spec;
}

ScriptedModelSpec ScriptedModelSet::encoderSpec() const {
  auto spec = ScriptedModelSpec::encoder(AsrModelVersionInfo::encoderHiddenSize(version), 240000, encoderLengthInput);
  spec.workPerCall = workPerCall;
  return spec;
}

ScriptedModelSpec ScriptedModelSet::decoderSpec() const {
  auto spec = ScriptedModelSpec::predictionNetwork(AsrModelVersionInfo::decoderLayers(version));
  spec.workPerCall = workPerCall;
  return spec;
}

ScriptedModelSpec ScriptedModelSet::jointSpec() const {
  auto spec = ScriptedModelSpec::jointNetwork(AsrModelVersionInfo::encoderHiddenSize(version),
                                              AsrModelVersionInfo::blankId(version), rules, topK);
  spec.blankDurationBin = blankDurationBin;
  spec.workPerCall = workPerCall;
  return spec;
}

void ScriptedModelSet::write(const fs::path& folder) const {
  const fs::path models = AsrModels::modelFolder(folder, version);
  platform::sim::writeScriptedModel(models / AsrModelVersionInfo::preprocessorFile(version), preprocessorSpec());
  if (auto encoder = AsrModelVersionInfo::encoderFile(version, encoderPrecision)) {
    platform::sim::writeScriptedModel(models / *encoder, encoderSpec());
  }
  platform::sim::writeScriptedModel(models / AsrModelVersionInfo::decoderFile(version), decoderSpec());
  platform::sim::writeScriptedModel(models / AsrModelVersionInfo::jointFile(version), jointSpec());
  nlohmann::json pieces = nlohmann::json::object();
  for (const auto& [id, piece] : std::map<int, std::string>(vocabulary.begin(), vocabulary.end())) {
    pieces[std::to_string(id)] = piece;
  }
  const fs::path file = models / AsrModelVersionInfo::vocabularyFile(version);
  if (auto written = base::replaceAtomically(file, pieces.dump(), 0644); !written) {
    throw fs::filesystem_error(written.error().message, file,
                               std::error_code(written.error().errorNumber, std::generic_category()));
  }
}

std::vector<float> ScriptedModelSet::audio(const std::vector<int>& frameCodes) {
  std::vector<float> samples;
  samples.reserve(frameCodes.size() * platform::sim::kScriptedFrameSamples);
  for (int code : frameCodes) {
    samples.insert(samples.end(), platform::sim::kScriptedFrameSamples, platform::sim::scriptedFrameValue(code));
  }
  return samples;
}

}  // namespace hearken
