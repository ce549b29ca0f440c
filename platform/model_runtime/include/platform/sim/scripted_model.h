#pragma once
// Scripted speech models for the test runtime (TestModelRuntime loads them
// from their folders). With them, known transcripts go through the real
// recognizer: its front end, decoder, chunking and merge.
//
// Frames. Audio is read in frames of 1280 samples. The front end gives every
// frame a code: the frame's sample of largest magnitude times 1000, rounded,
// counting only the valid (audio_length) samples. A frame whose samples are
// all scriptedFrameValue(c) has code c; silence has code 0.
//
// Networks. The prediction network puts the token it is fed in element 0 of
// its "decoder" output (and adds 1 to element 0 of the hidden state on every
// call). The joint network reads the frame code from element 0 of
// "encoder_step" and the last fed token from element 0 of "decoder_step",
// and answers the first rule for that code whose afterToken is that token,
// else the first rule for the code without afterToken, else the blank.
//
// Every prediction first burns `workPerCall` rounds of integer arithmetic, so
// benchmarks can give each call a fixed CPU cost.
//
// A loaded model is immutable: predict() is thread-safe, and allocates
// nothing when every output has a backing and the options omit backed outputs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/model_runtime.h"

namespace platform::sim {

inline constexpr int kScriptedFrameSamples = 1280;
inline constexpr int kScriptedDecoderWidth = 640;

// The sample value that gives a frame the code `code` (|code| < 1000).
inline float scriptedFrameValue(int code) { return static_cast<float>(code) / 1000.0f; }

enum class ScriptedRole {
  preprocessor,       // audio_signal, audio_length -> mel (one value per frame), mel_length
  encoder,            // mel, <length input> -> encoder, encoder_length
  fusedFrontEnd,      // audio_signal, audio_length -> encoder, encoder_length
  predictionNetwork,  // targets, target_length, h_in, c_in -> decoder, h_out, c_out
  jointNetwork,       // encoder_step, decoder_step -> token_id, token_prob, duration[, top_k_ids, top_k_logits]
};

struct ScriptedJointRule {
  int frameCode = 0;
  std::optional<int> afterToken;  // any last token when absent
  int token = 0;
  float probability = 1.0f;
  int durationBin = 1;
  // Top-K candidates (id, logit), answered when the joint declares top-K
  // outputs; padded with the blank at logit -100.
  std::vector<std::pair<int, float>> topK;
  bool operator==(const ScriptedJointRule&) const = default;
};

struct ScriptedModelSpec {
  ScriptedRole role = ScriptedRole::jointNetwork;
  // The declared features; the factories below fill them, tests may alter
  // them to exercise the checks of the caller.
  std::vector<FeatureDescription> inputs;
  std::vector<FeatureDescription> outputs;
  // Encoder output laid out [1, frames, hidden] instead of [1, hidden, frames].
  bool timeMajor = false;
  // Joint network.
  int blankId = 8192;
  int blankDurationBin = 1;
  float blankProbability = 1.0f;
  std::vector<ScriptedJointRule> rules;
  std::int64_t workPerCall = 0;
  bool operator==(const ScriptedModelSpec&) const = default;

  // `windowSamples` is the audio input length; frames = ⌈windowSamples ÷ 1280⌉.
  static ScriptedModelSpec preprocessor(std::int64_t windowSamples = 240000);
  // `lengthInput` names the encoder's length input ("mel_length" by default;
  // "audio_length" makes it take the preprocessor's input).
  static ScriptedModelSpec encoder(int hiddenSize, std::int64_t windowSamples = 240000,
                                   std::string lengthInput = "mel_length");
  static ScriptedModelSpec fusedFrontEnd(int hiddenSize, std::int64_t windowSamples = 240000);
  static ScriptedModelSpec predictionNetwork(int layers);
  // `topK` > 0 declares top-K outputs of that many candidates.
  static ScriptedModelSpec jointNetwork(int hiddenSize, int blankId, std::vector<ScriptedJointRule> rules,
                                        int topK = 0);
};

// The contents of "coremldata.bin" for a spec.
std::string encodeScriptedModel(const ScriptedModelSpec& spec);
// Writes the compiled-model folder (created with its parents; files replaced).
void writeScriptedModel(const std::filesystem::path& folder, const ScriptedModelSpec& spec);

}  // namespace platform::sim
