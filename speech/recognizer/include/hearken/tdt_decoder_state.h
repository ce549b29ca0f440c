#pragma once
// TdtDecoderState: the recurrent state of the prediction network (an LSTM
// stack of `decoderLayers` layers, 640 wide) plus what one decode call hands
// to the next. The caller owns it and passes it to every transcription, which
// updates it in place; a fresh state starts a dictation clean.
//
// A copy shares the hidden and cell arrays with the original (tensors have
// reference semantics): the prediction network writes into these very
// arrays. A state must not serve two decode calls at once. Not thread-safe.

#include <optional>

#include "platform/model_runtime.h"

namespace hearken {

struct TdtDecoderState {
  static constexpr int hiddenSize = 640;

  platform::Tensor hiddenState;  // float32 [decoderLayers, 1, 640]
  platform::Tensor cellState;    // float32 [decoderLayers, 1, 640]
  std::optional<int> lastToken;  // the last token fed to the prediction network
  std::optional<platform::Tensor> predictorOutput;  // a "decoder" output the next joint step may reuse
  std::optional<int> timeJump;   // final time index minus frame bound of the previous call

  // A zeroed state. Throws the allocator's ANEMemoryError (invalidShape for
  // decoderLayers below 1).
  explicit TdtDecoderState(int decoderLayers);
  // The same, for callers that cannot go on without it: a failure becomes a
  // DecoderStateError ("Failed to allocate decoder state: ...").
  static TdtDecoderState make(int decoderLayers);

  // Zeroes both arrays in place (same objects) and clears the optional fields.
  void reset();
  // Takes "h_out" and "c_out" from a prediction-network output when present.
  void update(const platform::FeatureMap& output);
};

}  // namespace hearken
