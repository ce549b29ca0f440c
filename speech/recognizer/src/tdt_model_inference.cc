#include "hearken/tdt_model_inference.h"

#include <limits>

#include "hearken/ane_memory_utils.h"
#include "hearken/asr_error.h"
#include "hearken/ml_model_configuration_utils.h"
#include "tensor_format.h"

namespace hearken {

using platform::FeatureMap;
using platform::Tensor;
using platform::TensorDataType;

namespace {

constexpr std::int64_t kDecoderWidth = TdtDecoderState::hiddenSize;

bool fitsInInt32(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

void setTensor(FeatureMap& map, std::string_view name, const Tensor& tensor) {
  if (auto it = map.find(name); it != map.end()) it->second = tensor;
}

// A backing for every output the model declares, so no prediction allocates.
void backDeclaredOutputs(const platform::Model& model, platform::PredictionOptions& options) {
  options.omitBackedOutputs = true;
  for (const auto& feature : model.outputs()) {
    options.outputBackings.insert_or_assign(feature.name, Tensor::zeros(feature.shape, feature.dataType));
  }
}

void requireType(const Tensor& tensor, const char* name, TensorDataType expected) {
  if (tensor.dataType() == expected) return;
  const char* expectedText = expected == TensorDataType::int32 ? "Expected Int32 for " : "Expected Float32 for ";
  throw ASRError::processingFailed(expectedText + std::string(name) + ", got " +
                                   std::to_string(detail::dataTypeRawValue(tensor.dataType())));
}

}  // namespace

TdtModelInference::TdtModelInference(platform::Model& decoderModel, platform::Model& jointModel,
                                     std::int64_t encoderHiddenSize, int blankId, bool readTopK)
    : decoderModel_(decoderModel), jointModel_(jointModel), blankId_(blankId), readTopK_(readTopK) {
  targets_ = Tensor::zeros({1, 1}, TensorDataType::int32);
  targetLength_ = Tensor::zeros({1}, TensorDataType::int32);
  targetLength_.set(0, 1);
  encoderStep_ = ANEMemoryUtils::createAlignedArray({1, encoderHiddenSize, 1}, TensorDataType::float32, true);
  decoderStep_ = ANEMemoryUtils::createAlignedArray({1, kDecoderWidth, 1}, TensorDataType::float32, true);
  encoderStepStride_ = encoderStep_.strides()[1];

  decoderInputs_ = {{"targets", targets_}, {"target_length", targetLength_}, {"h_in", Tensor()}, {"c_in", Tensor()}};
  backDeclaredOutputs(decoderModel_, decoderOptions_);
  jointInputs_ = {{"encoder_step", encoderStep_}, {"decoder_step", decoderStep_}};
  backDeclaredOutputs(jointModel_, jointOptions_);
  for (const auto& feature : jointModel_.outputs()) {
    std::int64_t count = 1;
    for (auto d : feature.shape) count *= d;
    if (feature.name == "top_k_ids") topKIds_.reserve(static_cast<std::size_t>(count));
    if (feature.name == "top_k_logits") topKLogits_.reserve(static_cast<std::size_t>(count));
  }
}

const Tensor* TdtModelInference::output(const FeatureMap& result, const FeatureMap& backings, const char* name) const {
  if (auto it = result.find(std::string_view(name)); it != result.end() && it->second) return &it->second;
  if (auto it = backings.find(std::string_view(name)); it != backings.end()) return &it->second;
  return nullptr;
}

const Tensor& TdtModelInference::runPredictionNetwork(int token, TdtDecoderState& state) {
  if (token < 0 || token > blankId_) {
    throw ASRError::processingFailed("Token id out of range: " + std::to_string(token));
  }
  targets_.set(0, token);
  setTensor(decoderInputs_, "h_in", state.hiddenState);
  setTensor(decoderInputs_, "c_in", state.cellState);
  setTensor(decoderOptions_.outputBackings, "h_out", state.hiddenState);
  setTensor(decoderOptions_.outputBackings, "c_out", state.cellState);
  const FeatureMap result = MLModelConfigurationUtils::prediction(decoderModel_, decoderInputs_, decoderOptions_);
  state.update(result);
  const Tensor* projection = output(result, decoderOptions_.outputBackings, "decoder");
  if (!projection) throw ASRError::processingFailed("Invalid decoder output");
  if (result.find(std::string_view("decoder")) == result.end()) return *projection;
  unbackedProjection_ = *projection;
  return unbackedProjection_;
}

namespace {

// The hidden axis of a "decoder" projection, after checking its shape and type.
std::size_t projectionHiddenAxis(const Tensor& projection) {
  const auto& shape = projection.shape();
  if (shape.size() != 3) {
    throw ASRError::processingFailed("Invalid decoder projection rank: " + detail::shapeText(shape));
  }
  if (shape[0] != 1) {
    throw ASRError::processingFailed("Unsupported decoder batch dimension: " + std::to_string(shape[0]));
  }
  if (projection.dataType() != TensorDataType::float32) {
    throw ASRError::processingFailed("Unsupported decoder projection type: " +
                                     std::string(platform::toString(projection.dataType())));
  }
  std::size_t hiddenAxis = 0;
  if (shape[2] == kDecoderWidth) {
    hiddenAxis = 2;
  } else if (shape[1] == kDecoderWidth) {
    hiddenAxis = 1;
  } else {
    throw ASRError::processingFailed("Decoder projection hidden size mismatch: " + detail::shapeText(shape));
  }
  if (shape[hiddenAxis == 2 ? 1 : 2] != 1) {
    throw ASRError::processingFailed("Decoder projection time axis must be 1: " + detail::shapeText(shape));
  }
  return hiddenAxis;
}

void copyProjection(const Tensor& projection, std::size_t hiddenAxis, const Tensor& destination) {
  const std::int64_t sourceStride = projection.strides()[hiddenAxis];
  const std::int64_t destinationStride = destination.strides()[1];
  if (!fitsInInt32(destinationStride)) throw ASRError::processingFailed("Decoder destination stride exceeds supported range");
  if (!fitsInInt32(sourceStride)) throw ASRError::processingFailed("Decoder projection stride exceeds supported range");
  const auto* from = static_cast<const float*>(projection.data());
  auto* to = static_cast<float*>(destination.data());
  for (std::int64_t k = 0; k < kDecoderWidth; ++k) to[k * destinationStride] = from[k * sourceStride];
}

}  // namespace

void TdtModelInference::prepareDecoderStep(const Tensor& projection) {
  copyProjection(projection, projectionHiddenAxis(projection), decoderStep_);
}

Tensor TdtModelInference::prepareDecoderStep(const Tensor& projection, const Tensor* destination) {
  const std::size_t hiddenAxis = projectionHiddenAxis(projection);
  Tensor target;
  if (destination) {
    const auto& d = destination->shape();
    if (destination->dataType() != TensorDataType::float32 || d.size() != 3 || d[0] != 1 || d[1] != kDecoderWidth ||
        d[2] != 1) {
      throw ASRError::processingFailed("Prepared decoder step shape mismatch: " + detail::dimensionsText(d));
    }
    target = *destination;
  } else {
    target = ANEMemoryUtils::createAlignedArray({1, kDecoderWidth, 1}, TensorDataType::float32, true);
  }
  copyProjection(projection, hiddenAxis, target);
  return target;
}

TdtJointDecision TdtModelInference::runJointDecision(const EncoderFrameView& view, std::int64_t frameIndex) {
  view.copyFrame(frameIndex, static_cast<float*>(encoderStep_.data()), encoderStepStride_);
  const FeatureMap result = MLModelConfigurationUtils::prediction(jointModel_, jointInputs_, jointOptions_);
  const auto& backings = jointOptions_.outputBackings;
  const Tensor* token = output(result, backings, "token_id");
  if (!token) throw ASRError::processingFailed("Joint decision output missing token_id");
  const Tensor* probability = output(result, backings, "token_prob");
  if (!probability) throw ASRError::processingFailed("Joint decision output missing token_prob");
  const Tensor* duration = output(result, backings, "duration");
  if (!duration) throw ASRError::processingFailed("Joint decision output missing duration");
  if (token->count() != 1 || probability->count() != 1 || duration->count() != 1) {
    throw ASRError::processingFailed("Joint decision returned unexpected tensor shapes");
  }
  requireType(*token, "token_id", TensorDataType::int32);
  requireType(*probability, "token_prob", TensorDataType::float32);
  requireType(*duration, "duration", TensorDataType::int32);

  TdtJointDecision decision;
  decision.token = static_cast<int>(token->get(0));
  decision.probability = static_cast<float>(probability->get(0));
  decision.durationBin = static_cast<int>(duration->get(0));
  if (!readTopK_) return decision;
  const bool hasIds = readInt32Array(output(result, backings, "top_k_ids"), "top_k_ids", topKIds_);
  const bool hasLogits = readFloat32Array(output(result, backings, "top_k_logits"), "top_k_logits", topKLogits_);
  if (hasIds != hasLogits) {
    throw ASRError::processingFailed(
        "Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)");
  }
  if (hasIds && topKIds_.size() != topKLogits_.size()) {
    throw ASRError::processingFailed("Joint decision top-K length mismatch: " + std::to_string(topKIds_.size()) +
                                     " vs " + std::to_string(topKLogits_.size()));
  }
  if (hasIds) {
    decision.topKIds = &topKIds_;
    decision.topKLogits = &topKLogits_;
  }
  return decision;
}

namespace {

template <class T>
bool readArray(const Tensor* output, const char* name, TensorDataType type, std::vector<T>& values) {
  if (!output) return false;
  requireType(*output, name, type);
  values.clear();
  for (std::int64_t i = 0; i < output->count(); ++i) values.push_back(static_cast<T>(output->get(i)));
  return true;
}

}  // namespace

bool TdtModelInference::readInt32Array(const Tensor* output, const char* name, std::vector<int>& values) {
  return readArray(output, name, TensorDataType::int32, values);
}

bool TdtModelInference::readFloat32Array(const Tensor* output, const char* name, std::vector<float>& values) {
  return readArray(output, name, TensorDataType::float32, values);
}

}  // namespace hearken
