#pragma once
// EncoderFrameView: a checked, read-only view of the encoder's output tensor
// ([1, H, T] or [1, T, H], float32) that copies one time frame at a time into
// the joint network's input. Every shape, stride and index is checked before
// memory is read; failures are ASRError::processingFailed with the texts
// below. Keeps the tensor alive; not thread-safe.

#include <cstdint>

#include "platform/model_runtime_tensor.h"

namespace hearken {

class EncoderFrameView {
 public:
  // Fails with "Invalid encoder output shape: [..]", "Unsupported batch
  // dimension: N", "Encoder hidden size mismatch: [..], expected H",
  // "Encoder output has no frames", "Unsupported encoder output type: ..."
  // or "Encoder output strides exceed supported range".
  EncoderFrameView(const platform::Tensor& encoderOutput, std::int64_t validLength, std::int64_t expectedHiddenSize);

  // Copies frame `index` (hiddenSize floats) to `destination`, consecutive
  // values `destinationStride` apart. Fails with "Encoder frame index out of
  // range: i", "Invalid hidden stride: 0", "Invalid destination stride: s" or
  // "<Hidden size|Hidden stride|Destination stride> exceeds supported range".
  void copyFrame(std::int64_t index, float* destination, std::int64_t destinationStride) const;

  std::int64_t hiddenSize() const { return hiddenSize_; }
  std::int64_t count() const { return count_; }
  int timeAxis() const { return timeAxis_; }
  int hiddenAxis() const { return hiddenAxis_; }
  std::int64_t timeStride() const { return timeStride_; }
  std::int64_t hiddenStride() const { return hiddenStride_; }

 private:
  platform::Tensor array_;
  std::int64_t hiddenSize_ = 0;
  std::int64_t count_ = 0;
  int timeAxis_ = 2;
  int hiddenAxis_ = 1;
  std::int64_t timeStride_ = 0;
  std::int64_t hiddenStride_ = 0;
  const float* basePointer_ = nullptr;
};

}  // namespace hearken
