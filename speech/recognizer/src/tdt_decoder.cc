#include "hearken/tdt_decoder.h"

#include <algorithm>
#include <cmath>

#include "hearken/asr_error.h"
#include "hearken/encoder_frame_view.h"
#include "hearken/tdt_model_inference.h"

namespace hearken {
namespace {

// Tokens after which the next window must run the prediction network afresh.
bool dropsPredictorOutput(int token) { return token == 7883 || token == 7952 || token == 7948; }

float sanitizedProbability(float p) { return std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f; }

std::string withoutWordMarkers(std::string text) {
  for (auto at = text.find(kWordMarker); at != std::string::npos; at = text.find(kWordMarker, at)) {
    text.erase(at, kWordMarker.size());
  }
  return text;
}

void zero(platform::Tensor& array) {
  for (std::int64_t i = 0; i < array.count(); ++i) array.set(i, 0);
}

}  // namespace

TdtDecoderV3::TdtDecoderV3(AppLogger logger, ASRConfig config) : logger_(std::move(logger)), config_(std::move(config)) {
  for (int bin : config_.tdtConfig.durationBins) {
    if (bin < 0) throw ASRError::processingFailed("Invalid duration bin: " + std::to_string(bin));
  }
}

int TdtDecoderV3::durationValue(int bin) const {
  const auto& bins = config_.tdtConfig.durationBins;
  if (bin < 0 || bin >= static_cast<int>(bins.size())) {
    throw ASRError::processingFailed("Duration bin index out of range: " + std::to_string(bin));
  }
  return bins[static_cast<std::size_t>(bin)];
}

const std::unordered_set<int>& TdtDecoderV3::listedTokenIds() {
  static const std::unordered_set<int> ids{506,  547,  575,  750,  924,  1050, 1103, 1180, 1491, 1502, 1535,
                                           1647, 1714, 1842, 1868, 1960, 1974, 1976, 2336, 2530, 2681, 2783,
                                           3109, 3247, 3285, 3357, 3470, 3592, 3629, 4020, 4223, 4250, 4333,
                                           4384, 4396, 4421, 4611, 4908, 4980, 5726, 5831, 6167, 6843, 7603};
  return ids;
}

void TdtDecoderV3::applyScriptFilter(int& token, float& probability, const std::vector<int>* topKIds,
                                     const std::vector<float>* topKLogits, std::optional<Language> language,
                                     const Vocabulary* vocabulary, int blankId) {
  if (token == blankId || !language || !vocabulary || vocabulary->empty() || !topKIds || !topKLogits ||
      topKIds->empty()) {
    return;
  }
  auto entry = vocabulary->find(token);
  if (entry == vocabulary->end()) return;
  const std::string text = withoutWordMarkers(entry->second);
  const Script script = LanguageInfo::script(*language);
  if (text.empty() || TokenLanguageFilter::fits(text, script)) return;
  auto candidate = TokenLanguageFilter::selectTopKToken(*topKIds, *topKLogits, *vocabulary, script);
  if (!candidate) return;
  token = candidate->first;
  probability = sanitizedProbability(candidate->second);
}

void TdtDecoderV3::applyListedTokenFilter(int& token, float& probability, const std::vector<int>& topKIds,
                                          const std::vector<float>& topKLogits, const Vocabulary& vocabulary,
                                          int blankId) {
  const auto& listed = listedTokenIds();
  if (token == blankId || !listed.count(token)) return;
  const std::size_t n = std::min(topKIds.size(), topKLogits.size());
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < n; ++i) {
    const int candidate = topKIds[i];
    if (candidate == blankId || listed.count(candidate)) continue;
    auto entry = vocabulary.find(candidate);
    if (entry == vocabulary.end()) continue;
    const std::string text = withoutWordMarkers(entry->second);
    if (!text.empty() && TokenLanguageFilter::hasNonLatinScalar(text)) continue;
    if (!best || topKLogits[i] > topKLogits[*best]) best = i;
  }
  if (!best) return;
  token = topKIds[*best];
  const float maximum = *std::max_element(topKLogits.begin(), topKLogits.end());
  float sum = 0;
  for (float logit : topKLogits) sum += std::exp(logit - maximum);
  probability = sum > 0 ? std::exp(topKLogits[*best] - maximum) / sum : 0.0f;
}

TdtHypothesis TdtDecoderV3::decode(const TdtDecodeRequest& request, const CancellationToken& cancellation) const {
  TdtDecoderState& state = *request.decoderState;
  const TdtConfig& tdt = config_.tdtConfig;
  const int blank = tdt.blankId;

  TdtHypothesis hypothesis;
  hypothesis.decState = state;
  if (request.encoderSequenceLength < 2) return hypothesis;

  const EncoderFrameView view(request.encoderOutput, request.encoderSequenceLength, config_.encoderHiddenSize);
  std::int64_t start = 0;
  if (request.startFrameOverride) {
    start = *request.startFrameOverride;
  } else if (!state.timeJump) {
    start = request.contextFrameAdjustment;
  } else if (request.contextFrameAdjustment == 0 && *state.timeJump == 0) {
    start = 25;
  } else {
    start = std::max<std::int64_t>(0, request.contextFrameAdjustment + *state.timeJump);
  }
  const std::int64_t bound = std::min(request.encoderSequenceLength, request.actualAudioFrames);
  const std::int64_t last = bound - 1;
  if (start >= bound) return hypothesis;
  std::int64_t t = start;

  TdtModelInference io(*request.decoderModel, *request.jointModel, config_.encoderHiddenSize, blank,
                       request.language.has_value());
  const std::size_t capacity = static_cast<std::size_t>(std::clamp(tdt.maxTokensPerChunk, 0, 100000) +
                                                        std::clamp(tdt.maxSymbolsPerStep, 0, 1000));
  hypothesis.ySequence.reserve(capacity);
  hypothesis.timestamps.reserve(capacity);
  hypothesis.tokenDurations.reserve(capacity);
  hypothesis.tokenConfidences.reserve(capacity);
  TdtDecoderState& decState = *hypothesis.decState;

  if (!state.lastToken && !state.predictorOutput) {
    zero(state.hiddenState);
    zero(state.cellState);
    const platform::Tensor& primed = io.runPredictionNetwork(blank, decState);
    decState.predictorOutput.reset();
    state.predictorOutput = primed;
  }

  const bool listedFilter = request.language && *request.language != Language::english &&
                            LanguageInfo::script(*request.language) == Script::latin && request.vocabulary;
  // The joint network's choice for frame `frame`, filtered, with its duration.
  auto decide = [&](std::int64_t frame, bool filter, int& token, float& probability, int& duration) {
    const TdtJointDecision decision = io.runJointDecision(view, frame);
    token = decision.token;
    probability = sanitizedProbability(decision.probability);
    if (filter) {
      applyScriptFilter(token, probability, decision.topKIds, decision.topKLogits, request.language,
                        request.vocabulary, blank);
      if (listedFilter && decision.topKIds && decision.topKLogits) {
        applyListedTokenFilter(token, probability, *decision.topKIds, *decision.topKLogits, *request.vocabulary,
                               blank);
      }
    }
    duration = durationValue(decision.durationBin);
  };
  auto record = [&](int token, std::int64_t globalFrame, int duration, float probability) {
    if (request.minimumGlobalFrame && globalFrame < *request.minimumGlobalFrame) return;
    hypothesis.ySequence.push_back(token);
    hypothesis.timestamps.push_back(static_cast<int>(globalFrame));
    hypothesis.tokenDurations.push_back(duration);
    hypothesis.tokenConfidences.push_back(probability);
    hypothesis.score += probability;
  };
  auto projection = [&](int current) -> const platform::Tensor& {
    return state.predictorOutput ? *state.predictorOutput : io.runPredictionNetwork(current, decState);
  };

  int current = state.lastToken.value_or(blank);
  std::optional<int> lastEmitted;
  int emitted = 0;
  std::int64_t lastEmissionFrame = -1;
  int symbolsAtFrame = 0;
  while (t < bound) {
    cancellation.throwIfCancelled();
    io.prepareDecoderStep(projection(current));
    int token = 0;
    float probability = 0;
    int duration = 0;
    decide(t, true, token, probability, duration);
    std::int64_t advance = 0;
    if (token == blank) {
      advance = std::max(duration, 1);
    } else if (duration > 0) {
      advance = duration;
    } else {
      advance = (t == lastEmissionFrame && symbolsAtFrame > 0) ? 1 : 0;
    }
    std::int64_t next = t + advance;
    while (token == blank && next < bound) {
      cancellation.throwIfCancelled();
      t = next;
      decide(t, true, token, probability, duration);
      advance = token == blank ? std::max(duration, 1) : duration;
      next = t + advance;
    }
    if (next >= bound || token == blank) {
      t = next;
      continue;
    }
    if (++emitted > tdt.maxTokensPerChunk) {
      t = next;
      break;
    }
    record(token, t + request.globalFrameOffset, static_cast<int>(advance), probability);
    lastEmitted = token;
    state.predictorOutput = io.runPredictionNetwork(token, decState);
    bool forced = false;
    if (t == lastEmissionFrame) {
      forced = ++symbolsAtFrame >= tdt.maxSymbolsPerStep;
    } else if (tdt.maxSymbolsPerStep > 1) {
      symbolsAtFrame = 1;
      lastEmissionFrame = t;
    } else {
      forced = true;
    }
    if (forced) {
      next = std::min(last, next + 1);
      lastEmissionFrame = -1;
      symbolsAtFrame = 0;
    }
    current = token;
    t = next;
  }

  if (request.isLastChunk && tdt.maxSymbolsPerStep > 0) {
    const std::int64_t frames = view.count();
    std::int64_t f = t;
    int blanksInRow = 0;
    for (int pass = 0; blanksInRow < tdt.consecutiveBlankLimit && pass < tdt.maxSymbolsPerStep; ++pass) {
      cancellation.throwIfCancelled();
      io.prepareDecoderStep(projection(current));
      const std::int64_t candidates[3] = {std::min(frames - 1, f), std::min(frames - 1, last),
                                          std::min(frames - 1, std::max<std::int64_t>(0, bound - 2))};
      int token = 0;
      float probability = 0;
      int duration = 0;
      decide(candidates[pass % 3], false, token, probability, duration);
      if (token != blank) {
        record(token, std::min(last, f) + request.globalFrameOffset, duration, probability);
        lastEmitted = token;
        state.predictorOutput = io.runPredictionNetwork(token, decState);
        current = token;
        blanksInRow = 0;
      } else {
        ++blanksInRow;
      }
      f = std::min(bound, f + std::max(1, duration));
    }
  }

  state.hiddenState = decState.hiddenState;
  state.cellState = decState.cellState;
  state.predictorOutput = decState.predictorOutput;
  if (lastEmitted) state.lastToken = lastEmitted;
  if (state.lastToken && dropsPredictorOutput(*state.lastToken)) state.predictorOutput.reset();
  if (request.isLastChunk) {
    state.timeJump.reset();
  } else {
    state.timeJump = static_cast<int>(t - bound);
  }
  hypothesis.lastToken = lastEmitted;
  return hypothesis;
}

TdtDecoderV2::TdtDecoderV2(const ASRConfig& original) : config(original) {
  if (config.tdtConfig.blankId == 1024) return;
  config.tdtConfig.blankId = 1024;
  if (config.parallelChunkConcurrency < 1) config.parallelChunkConcurrency = 1;
}

}  // namespace hearken
