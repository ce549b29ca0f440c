#pragma once
// TdtDecoderV3: the greedy token-and-duration decoder. For every encoder
// frame the prediction network (over the last emitted token) and the joint
// network choose one token and how many frames to advance; blank steps run
// the joint network alone; the last window of the audio gets a flush over
// its final frames; a language hint can swap a chosen token for a top-K
// candidate of the hinted script.
//
// A decoder is a small immutable value made per window; decode() is
// reentrant, but one TdtDecoderState must not serve two calls at once.
// decode() blocks while the models run. Failures: ASRError::processingFailed
// (malformed model outputs and the texts of tdt_model_inference.h and
// encoder_frame_view.h), ModelRuntimeError, CancellationError, and the
// allocator's ANEMemoryError for the call's arrays.

#include <optional>
#include <unordered_set>
#include <vector>

#include "hearken/app_logger.h"
#include "hearken/asr_config.h"
#include "hearken/cancellation.h"
#include "hearken/language.h"
#include "hearken/tdt_decoder_state.h"
#include "hearken/vocabulary.h"

namespace hearken {

struct TdtHypothesis {
  float score = 0;                         // sum of the recorded confidences
  std::vector<int> ySequence;              // recorded token ids, in order of emission
  std::optional<TdtDecoderState> decState; // the prediction network's state as decoding left it
  std::vector<int> timestamps;             // global frame of each recorded token
  std::vector<int> tokenDurations;         // frame advance (main loop) or predicted duration (flush)
  std::vector<float> tokenConfidences;     // probability of each recorded token, in 0 ... 1
  std::optional<int> lastToken;            // last token emitted in the call, recorded or not
};

struct TdtDecodeRequest {
  platform::Tensor encoderOutput;          // [1, H, T] or [1, T, H] float32
  std::int64_t encoderSequenceLength = 0;  // valid frames reported by the encoder
  std::int64_t actualAudioFrames = 0;      // frames covered by unpadded audio
  platform::Model* decoderModel = nullptr; // prediction network
  platform::Model* jointModel = nullptr;
  TdtDecoderState* decoderState = nullptr; // updated in place
  int contextFrameAdjustment = 0;
  bool isLastChunk = false;                // run the flush and clear the time jump
  int globalFrameOffset = 0;               // added to local frames to form timestamps
  std::optional<Language> language;
  const Vocabulary* vocabulary = nullptr;  // for the language filters only
  std::optional<int> minimumGlobalFrame;   // tokens before it are emitted but not recorded
  std::optional<int> startFrameOverride;
};

class TdtDecoderV3 {
 public:
  // Checks the configuration: a negative duration bin fails with
  // ASRError::processingFailed "Invalid duration bin: <value>".
  TdtDecoderV3(AppLogger logger, ASRConfig config);

  const ASRConfig& config() const { return config_; }

  TdtHypothesis decode(const TdtDecodeRequest& request, const CancellationToken& token = {}) const;

  // Element `bin` of durationBins; fails with "Duration bin index out of range: <bin>".
  int durationValue(int bin) const;

  // The 44 token ids the listed-token filter replaces for Latin hints other than English.
  static const std::unordered_set<int>& listedTokenIds();

  // Replaces a token whose text is outside the hint's script by the best
  // top-K candidate that fits it (probability clamped to 0 ... 1).
  static void applyScriptFilter(int& token, float& probability, const std::vector<int>* topKIds,
                                const std::vector<float>* topKLogits, std::optional<Language> language,
                                const Vocabulary* vocabulary, int blankId);
  // Replaces a listed token by the highest-logit candidate that is neither
  // listed, blank nor outside the Latin script; its probability is its
  // softmax share among all top-K logits.
  static void applyListedTokenFilter(int& token, float& probability, const std::vector<int>& topKIds,
                                     const std::vector<float>& topKLogits, const Vocabulary& vocabulary,
                                     int blankId);

 private:
  AppLogger logger_;
  ASRConfig config_;
};

// The decoder of the v2 and tdtCtc110m sets: the configuration with blank id
// 1024 (a copy, with the concurrency rule of ASRConfig, when it differed).
struct TdtDecoderV2 {
  explicit TdtDecoderV2(const ASRConfig& config);
  ASRConfig config;
};

}  // namespace hearken
