#pragma once
// TdtModelInference: the exchange with the two transducer models during one
// decode call. It owns the arrays of that call (the prediction network's
// "targets" and "target_length", the joint network's encoder and decoder
// steps, and a backing for every declared output) and two prediction-option
// objects made for this call, so steady-state steps allocate nothing.
// Every model output is checked; check failures are
// ASRError::processingFailed with the texts below, runtime failures
// ModelRuntimeError. One instance serves one decode call on one thread.

#include <optional>
#include <vector>

#include "hearken/encoder_frame_view.h"
#include "hearken/tdt_decoder_state.h"
#include "platform/model_runtime.h"

namespace hearken {

// One joint step's answer. The top-K lists (present only when they were
// asked for and the model gave them) live in the inference object and are
// valid until its next joint step.
struct TdtJointDecision {
  int token = 0;
  float probability = 0;
  int durationBin = 0;
  const std::vector<int>* topKIds = nullptr;
  const std::vector<float>* topKLogits = nullptr;
};

class TdtModelInference {
 public:
  // Token ids fed to the prediction network must lie in 0 ... blankId.
  // `readTopK` asks every joint step for the top-K outputs.
  TdtModelInference(platform::Model& decoderModel, platform::Model& jointModel, std::int64_t encoderHiddenSize,
                    int blankId, bool readTopK);

  // Runs the prediction network on `token` with the state's hidden and cell
  // arrays, which receive the new state (output backings); returns the
  // "decoder" projection, valid until the next prediction-network step.
  // Fails with "Token id out of range: x" or "Invalid decoder output".
  const platform::Tensor& runPredictionNetwork(int token, TdtDecoderState& state);

  // Copies a projection into this call's decoder step.
  void prepareDecoderStep(const platform::Tensor& projection);
  // The projection as a [1, 640, 1] float32 array: written into
  // `destination` (which must be exactly that) or into a new aligned array.
  // Fails with "Invalid decoder projection rank: ", "Unsupported decoder batch
  // dimension: ", "Unsupported decoder projection type: ", "Decoder
  // projection hidden size mismatch: ", "Decoder projection time axis must be
  // 1: ", "Prepared decoder step shape mismatch: ", or a stride "exceeds
  // supported range" text.
  static platform::Tensor prepareDecoderStep(const platform::Tensor& projection,
                                             const platform::Tensor* destination);

  // One joint step on a frame with the current decoder step. Fails with
  // "Joint decision output missing token_id|token_prob|duration", "Joint
  // decision returned unexpected tensor shapes", "Expected Int32 for <name>,
  // got <raw type>", "Expected Float32 for <name>, got <raw type>", the
  // top-K pairing and length texts, or the frame view's texts.
  TdtJointDecision runJointDecision(const EncoderFrameView& view, std::int64_t frameIndex);

  // Reads a whole int32 (float32) output in row-major order, through its
  // strides, into `values`. False when the output is absent; fails with the
  // "Expected ..." text for another element type.
  static bool readInt32Array(const platform::Tensor* output, const char* name, std::vector<int>& values);
  static bool readFloat32Array(const platform::Tensor* output, const char* name, std::vector<float>& values);

 private:
  // The output as the model returned it, else its backing when the model
  // declares it; null when neither.
  const platform::Tensor* output(const platform::FeatureMap& result, const platform::FeatureMap& backings,
                                 const char* name) const;

  platform::Model& decoderModel_;
  platform::Model& jointModel_;
  int blankId_;
  bool readTopK_;

  platform::Tensor targets_;
  platform::Tensor targetLength_;
  platform::Tensor encoderStep_;
  platform::Tensor decoderStep_;
  std::int64_t encoderStepStride_ = 1;

  platform::FeatureMap decoderInputs_;
  platform::PredictionOptions decoderOptions_;
  platform::FeatureMap jointInputs_;
  platform::PredictionOptions jointOptions_;

  platform::Tensor unbackedProjection_;  // a "decoder" output the model returned instead of backing it
  std::vector<int> topKIds_;
  std::vector<float> topKLogits_;
};

}  // namespace hearken
