#include "hearken/tdt_decoder_state.h"

#include <cstring>

#include "hearken/ane_memory_utils.h"
#include "hearken/asr_error.h"

namespace hearken {
namespace {

void zeroState(platform::Tensor& array) {
  for (std::int64_t i = 0; i < array.count(); ++i) array.set(i, 0);
}

}  // namespace

TdtDecoderState::TdtDecoderState(int decoderLayers)
    : hiddenState(ANEMemoryUtils::createAlignedArray({decoderLayers, 1, hiddenSize}, platform::TensorDataType::float32,
                                                     true)),
      cellState(ANEMemoryUtils::createAlignedArray({decoderLayers, 1, hiddenSize}, platform::TensorDataType::float32,
                                                   true)) {}

TdtDecoderState TdtDecoderState::make(int decoderLayers) {
  try {
    return TdtDecoderState(decoderLayers);
  } catch (const std::exception& e) {
    throw DecoderStateError(e.what());
  }
}

void TdtDecoderState::reset() {
  zeroState(hiddenState);
  zeroState(cellState);
  lastToken.reset();
  predictorOutput.reset();
  timeJump.reset();
}

void TdtDecoderState::update(const platform::FeatureMap& output) {
  if (auto it = output.find("h_out"); it != output.end() && it->second) hiddenState = it->second;
  if (auto it = output.find("c_out"); it != output.end() && it->second) cellState = it->second;
}

}  // namespace hearken
