// One window through the model chain: preprocessor, encoder (unless the set
// is fused) and the token-and-duration decoder with the settings of the
// installed version.
#include <cmath>
#include <cstring>
#include <limits>

#include "hearken/asr_constants.h"
#include "hearken/asr_error.h"
#include "hearken/asr_manager.h"
#include "hearken/ml_model_configuration_utils.h"

namespace hearken {

using platform::FeatureMap;
using platform::Tensor;

namespace {

std::string joinedNames(const FeatureMap& features) {
  std::string text;
  for (const auto& [name, value] : features) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The encoder's inputs by name: the preprocessor's output, completed from
// the preprocessor's input.
FeatureMap makeEncoderInput(const platform::Model& encoder, const FeatureMap& output, const FeatureMap& input) {
  const auto& declared = encoder.inputs();
  bool complete = true;
  for (const auto& feature : declared) complete = complete && output.count(feature.name) > 0;
  if (complete) return output;
  FeatureMap combined;
  for (const auto& feature : declared) {
    if (auto it = output.find(feature.name); it != output.end()) {
      combined.emplace(feature.name, it->second);
    } else if (auto fallback = input.find(feature.name); fallback != input.end()) {
      combined.emplace(feature.name, fallback->second);
    } else {
      throw ASRError::processingFailed("Missing required encoder input: " + feature.name + ". Available inputs: " +
                                       joinedNames(output) + ", fallback inputs: " + joinedNames(input));
    }
  }
  return combined;
}

// The configuration the version decodes with.
ASRConfig effectiveConfig(const ASRConfig& config, AsrModelVersion version) {
  ASRConfig effective = config;
  const int blank = AsrModelVersionInfo::blankId(version);
  const int hidden = AsrModelVersionInfo::encoderHiddenSize(version);
  if (effective.tdtConfig.blankId != blank || effective.encoderHiddenSize != hidden) {
    effective.tdtConfig.blankId = blank;
    effective.encoderHiddenSize = hidden;
    if (effective.parallelChunkConcurrency < 1) effective.parallelChunkConcurrency = 1;
  }
  if (version == AsrModelVersion::v2 || version == AsrModelVersion::tdtCtc110m) {
    return TdtDecoderV2(effective).config;
  }
  return effective;
}

}  // namespace

AsrManager::WindowResult AsrManager::runWindow(WindowRequest request, const CancellationToken& token) const {
  const auto models = asrModels();  // this pass keeps its own reference to the set
  const auto count = static_cast<std::int64_t>(request.samples.size());
  Tensor audio = arrayCache_->getArray({1, count}, platform::TensorDataType::float32);
  struct GiveBack {
    MLArrayCache& cache;
    Tensor& array;
    ~GiveBack() { cache.returnArray(std::move(array)); }
  } giveBack{*arrayCache_, audio};
  auto* destination = static_cast<float*>(audio.data());
  const std::int64_t stride = audio.strides()[1];
  if (stride == 1) {
    std::memcpy(destination, request.samples.data(), static_cast<std::size_t>(count) * sizeof(float));
  } else {
    for (std::int64_t i = 0; i < count; ++i) destination[i * stride] = request.samples[static_cast<std::size_t>(i)];
  }
  const std::int64_t actualLength = request.actualLength.value_or(count);
  Tensor length = Tensor::zeros({1}, platform::TensorDataType::int32);
  length.set(0, static_cast<double>(actualLength));
  const FeatureMap preprocessorInput{{"audio_signal", audio}, {"audio_length", length}};

  if (!models || !models->preprocessor) throw ASRError::notInitialized();
  token.throwIfCancelled();
  const platform::PredictionOptions options;  // made for this pass
  FeatureMap source = MLModelConfigurationUtils::prediction(*models->preprocessor, preprocessorInput, options);
  if (models->encoder) {
    const FeatureMap encoderInput = makeEncoderInput(*models->encoder, source, preprocessorInput);
    token.throwIfCancelled();
    source = MLModelConfigurationUtils::prediction(*models->encoder, encoderInput, options);
  }
  auto encoder = source.find("encoder");
  if (encoder == source.end() || !encoder->second) throw ASRError::processingFailed("Invalid encoder output");
  auto encoderLength = source.find("encoder_length");
  if (encoderLength == source.end() || encoderLength->second.count() < 1) {
    throw ASRError::processingFailed("Invalid encoder output length");
  }
  const double reportedLength = encoderLength->second.get(0);
  if (!std::isfinite(reportedLength) || reportedLength < std::numeric_limits<int>::min() ||
      reportedLength > std::numeric_limits<int>::max()) {
    throw ASRError::processingFailed("Invalid encoder output length");
  }
  const std::int64_t frames = request.frames.value_or(ASRConstants::calculateEncoderFrames(actualLength));
  if (!models->decoder || !models->joint) throw ASRError::notInitialized();

  const AsrModelVersion version = models->version;
  const bool v3 = version == AsrModelVersion::v3;
  if (request.language && !v3) {
    if (version == AsrModelVersion::tdtJa) {
      logger_.debug(
          "Ignoring `language` hint for tdtJa: TokenLanguageFilter currently supports Latin/Cyrillic only; Japanese "
          "output is always kept.");
    } else {
      logger_.debug(
          "Ignoring `language` hint: script filtering requires the v3 joint decoder; loaded model is " +
          std::string(AsrModelVersionInfo::name(version)) + ".");
    }
  }
  const TdtDecoderV3 decoder(AppLogger(services_.log, "TDT"), effectiveConfig(config_, version));
  TdtDecodeRequest decode;
  decode.encoderOutput = encoder->second;
  decode.encoderSequenceLength = static_cast<std::int64_t>(reportedLength);
  decode.actualAudioFrames = frames;
  decode.decoderModel = models->decoder.get();
  decode.jointModel = models->joint.get();
  decode.decoderState = request.decoderState;
  decode.contextFrameAdjustment = request.contextFrameAdjustment;
  decode.isLastChunk = request.isLastWindow;
  decode.globalFrameOffset = request.globalFrameOffset;
  if (v3) {
    decode.language = request.language;
    decode.vocabulary = models->vocabulary.get();
    decode.minimumGlobalFrame = request.minimumEmissionFrame;
    decode.startFrameOverride = request.startFrame;
  }
  WindowResult result;
  result.hypothesis = decoder.decode(decode, token);
  result.encoderLength = decode.encoderSequenceLength;
  return result;
}

}  // namespace hearken
