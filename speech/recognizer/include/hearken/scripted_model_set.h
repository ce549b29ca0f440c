#pragma once
// ScriptedModelSet: a complete model folder of scripted test models (see
// platform/sim/scripted_model.h) for one version, with its vocabulary, for
// tests, benchmarks and development runs under HEARKEN_MODEL_RUNTIME=scripted.
// The joint network's rules say which token each frame code yields; audio()
// makes samples whose frames carry chosen codes.

#include <filesystem>
#include <vector>

#include "hearken/asr_model_version.h"
#include "hearken/vocabulary.h"
#include "platform/sim/scripted_model.h"

namespace hearken {

struct ScriptedModelSet {
  AsrModelVersion version = AsrModelVersion::v3;
  ParakeetEncoderPrecision encoderPrecision = ParakeetEncoderPrecision::int8;
  Vocabulary vocabulary;  // written as the version's vocabulary file
  std::vector<platform::sim::ScriptedJointRule> rules;
  int topK = 0;                    // top-K candidates the joint network declares
  std::int64_t workPerCall = 0;    // CPU work of every prediction
  int blankDurationBin = 1;
  std::string encoderLengthInput = "mel_length";

  // Writes the required model folders and the vocabulary into the version's
  // model folder beside `folder` (AsrModels::modelFolder), replacing files.
  void write(const std::filesystem::path& folder) const;
  // The description of each role, for tests that alter one before writing it.
  platform::sim::ScriptedModelSpec preprocessorSpec() const;
  platform::sim::ScriptedModelSpec encoderSpec() const;
  platform::sim::ScriptedModelSpec decoderSpec() const;
  platform::sim::ScriptedModelSpec jointSpec() const;

  // 1280 samples of scriptedFrameValue(code) for every code, in order.
  static std::vector<float> audio(const std::vector<int>& frameCodes);
};

}  // namespace hearken
