#include "hearken/encoder_frame_view.h"

#include <cstring>
#include <limits>

#include "hearken/asr_error.h"
#include "tensor_format.h"

namespace hearken {
namespace {

bool fitsInt32(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

EncoderFrameView::EncoderFrameView(const platform::Tensor& encoderOutput, std::int64_t validLength,
                                   std::int64_t expectedHiddenSize)
    : array_(encoderOutput) {
  const auto& shape = encoderOutput.shape();
  if (shape.size() != 3) throw ASRError::processingFailed("Invalid encoder output shape: " + detail::shapeText(shape));
  if (shape[0] != 1) throw ASRError::processingFailed("Unsupported batch dimension: " + std::to_string(shape[0]));
  if (shape[1] == expectedHiddenSize) {
    hiddenAxis_ = 1;
    timeAxis_ = 2;
  } else if (shape[2] == expectedHiddenSize) {
    hiddenAxis_ = 2;
    timeAxis_ = 1;
  } else {
    throw ASRError::processingFailed("Encoder hidden size mismatch: " + detail::shapeText(shape) + ", expected " +
                                     std::to_string(expectedHiddenSize));
  }
  const auto& strides = encoderOutput.strides();
  hiddenStride_ = strides[static_cast<std::size_t>(hiddenAxis_)];
  timeStride_ = strides[static_cast<std::size_t>(timeAxis_)];
  const std::int64_t frames = shape[static_cast<std::size_t>(timeAxis_)];
  count_ = std::min(frames, validLength);
  if (count_ < 1) throw ASRError::processingFailed("Encoder output has no frames");
  if (encoderOutput.dataType() != platform::TensorDataType::float32) {
    throw ASRError::processingFailed("Unsupported encoder output type: " +
                                     std::string(platform::toString(encoderOutput.dataType())));
  }
  // The furthest element a frame copy can reach must be addressable.
  std::int64_t timeReach = 0;
  std::int64_t hiddenReach = 0;
  std::int64_t reach = 0;
  if (__builtin_mul_overflow(count_ - 1, timeStride_, &timeReach) ||
      __builtin_mul_overflow(expectedHiddenSize - 1, hiddenStride_, &hiddenReach) ||
      __builtin_add_overflow(timeReach, hiddenReach, &reach) ||
      reach > std::numeric_limits<std::int64_t>::max() / 8) {
    throw ASRError::processingFailed("Encoder output strides exceed supported range");
  }
  hiddenSize_ = expectedHiddenSize;
  basePointer_ = static_cast<const float*>(encoderOutput.data());
}

void EncoderFrameView::copyFrame(std::int64_t index, float* destination, std::int64_t destinationStride) const {
  if (index < 0 || index >= count_) {
    throw ASRError::processingFailed("Encoder frame index out of range: " + std::to_string(index));
  }
  if (hiddenStride_ == 0) throw ASRError::processingFailed("Invalid hidden stride: 0");
  if (!fitsInt32(hiddenSize_)) throw ASRError::processingFailed("Hidden size exceeds supported range");
  if (!fitsInt32(hiddenStride_)) throw ASRError::processingFailed("Hidden stride exceeds supported range");
  if (!fitsInt32(destinationStride)) throw ASRError::processingFailed("Destination stride exceeds supported range");
  if (destinationStride < 1) {
    throw ASRError::processingFailed("Invalid destination stride: " + std::to_string(destinationStride));
  }
  const float* source = basePointer_ + index * timeStride_;
  if (hiddenStride_ == 1 && destinationStride == 1) {
    if (source != destination) std::memmove(destination, source, static_cast<std::size_t>(hiddenSize_) * sizeof(float));
    return;
  }
  for (std::int64_t k = 0; k < hiddenSize_; ++k) destination[k * destinationStride] = source[k * hiddenStride_];
}

}  // namespace hearken
