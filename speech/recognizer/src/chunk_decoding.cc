// Parallel chunk decoding: chunks go to a pool of recognizers (each chunk
// with a fresh decoder state), at most one chunk per recognizer at a time;
// results are kept by chunk number, merged and assembled into one result.
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/text.h"
#include "hearken/asr_error.h"
#include "hearken/asr_manager.h"
#include "hearken/chunk_processor.h"

namespace hearken {

namespace {
constexpr std::int64_t kFrame = 1280;
constexpr std::int64_t kModelWindow = 240000;
}  // namespace

struct ChunkProcessor::ChunkResult {
  std::size_t index = 0;
  TokenStream tokens;
  std::size_t worker = 0;
  std::exception_ptr error;
};

// What the scheduling loop and its chunk tasks share.
struct ChunkProcessor::Run {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<ChunkResult> finished;

  void push(ChunkResult result) {
    {
      std::lock_guard lock(mutex);
      finished.push_back(std::move(result));
    }
    changed.notify_all();
  }
  ChunkResult pop() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !finished.empty(); });
    ChunkResult result = std::move(finished.front());
    finished.pop_front();
    return result;
  }
};

std::vector<std::shared_ptr<AsrManager>> ChunkProcessor::makeWorkerPool(AsrManager& primary, int size) const {
  std::vector<std::shared_ptr<AsrManager>> pool{primary.shared_from_this()};
  if (size <= 1) return pool;
  for (int i = 1; i < size; ++i) {
    auto worker = primary.makeWorker();
    if (!worker) return {primary.shared_from_this()};
    pool.push_back(std::move(worker));
  }
  logger_.debug("ChunkProcessor using worker pool of size " + std::to_string(pool.size()));
  return pool;
}

ChunkProcessor::TokenStream ChunkProcessor::zipTokens(const std::vector<int>& ids, const std::vector<int>& timestamps,
                                                      const std::vector<float>& confidences,
                                                      const std::vector<int>& durations) {
  const std::size_t n = std::min({ids.size(), timestamps.size(), confidences.size(), durations.size()});
  TokenStream stream;
  stream.reserve(n);
  for (std::size_t i = 0; i < n; ++i) stream.push_back({ids[i], timestamps[i], confidences[i], durations[i]});
  return stream;
}

ChunkProcessor::TokenStream ChunkProcessor::passTokens(const TdtHypothesis& hypothesis, std::int64_t encoderLength) {
  if (hypothesis.ySequence.empty() || encoderLength == 0) return {};
  const std::size_t n = hypothesis.ySequence.size();
  if (hypothesis.timestamps.size() != n || hypothesis.tokenConfidences.size() != n) {
    throw ASRError::processingFailed("Token, timestamp, and confidence arrays are misaligned");
  }
  if (hypothesis.tokenDurations.size() != n) {
    return zipTokens(hypothesis.ySequence, hypothesis.timestamps, hypothesis.tokenConfidences, std::vector<int>(n, 0));
  }
  return zipTokens(hypothesis.ySequence, hypothesis.timestamps, hypothesis.tokenConfidences,
                   hypothesis.tokenDurations);
}

ChunkProcessor::TokenStream ChunkProcessor::decodeChunk(AsrManager& worker, std::vector<float> samples,
                                                        std::int64_t sampleCount, const ChunkWindow& window,
                                                        int decoderLayers, std::optional<Language> language,
                                                        const CancellationToken& token) const {
  TdtDecoderState state = TdtDecoderState::make(decoderLayers);
  if (sampleCount == 0) return {};
  if (static_cast<std::int64_t>(samples.size()) < kModelWindow) samples.resize(kModelWindow, 0.0f);
  AsrManager::WindowRequest request;
  request.samples = std::move(samples);
  request.actualLength = sampleCount;
  request.frames = static_cast<std::int64_t>(
      std::ceil(static_cast<double>(sampleCount - window.contextSamples) / static_cast<double>(kFrame)));
  request.decoderState = &state;
  request.contextFrameAdjustment = static_cast<int>(window.contextSamples / kFrame);
  request.isLastWindow = window.isLast;
  request.globalFrameOffset = static_cast<int>(window.chunkStart / kFrame);
  request.language = language;
  if (window.warmupStartFrame) {
    request.minimumEmissionFrame = static_cast<int>(*window.warmupStartFrame);
    request.startFrame = 0;
  }
  const auto pass = worker.runWindow(std::move(request), token);
  return passTokens(pass.hypothesis, pass.encoderLength);
}

ASRResult ChunkProcessor::process(AsrManager& recognizer, base::MonotonicTime startTime,
                                  const ProgressHandler& progress, std::optional<Language> language,
                                  const CancellationToken& token) const {
  const ASRConfig& config = recognizer.config();
  const int size = config.parallelChunkConcurrency < 2 ? 1 : static_cast<int>(config.parallelChunkConcurrency);
  const auto pool = makeWorkerPool(recognizer, size);
  const auto models = recognizer.asrModels();
  const std::optional<AsrModelVersion> version =
      models ? std::optional<AsrModelVersion>(models->version) : std::nullopt;
  const int decoderLayers = version ? AsrModelVersionInfo::decoderLayers(*version) : 2;
  const bool v3 = version == AsrModelVersion::v3;
  if (v3 && config.dualDecodeArbitration && !config.melChunkContext) {
    return processWithDualDecode(recognizer, pool, decoderLayers, kModelWindow, startTime, progress, language, token);
  }

  const Geometry geometry = chunkGeometry(config.melChunkContext, version);
  const auto starts = (geometry.warmupSamples > 0 || (v3 && !config.melChunkContext))
                          ? boundaryAlignedChunkStarts(geometry.chunkSamples, geometry.strideSamples,
                                                       geometry.warmupSamples > 0)
                          : uniformChunkStarts(geometry.strideSamples);

  auto run = std::make_shared<Run>();
  const CancellationToken chunkToken;  // cancels the chunk tasks of this run
  const auto forward = token.onCancel([chunkToken] { chunkToken.cancel(); });
  std::deque<std::size_t> freeWorkers;
  for (std::size_t w = 0; w < pool.size(); ++w) freeWorkers.push_back(w);
  std::vector<std::optional<TokenStream>> results;
  std::size_t inFlight = 0;
  auto awaitOne = [&] {
    if (inFlight == 0) return;
    ChunkResult finished = run->pop();
    --inFlight;
    freeWorkers.push_back(finished.worker);
    if (finished.error) std::rethrow_exception(finished.error);
    results[finished.index] = std::move(finished.tokens);
  };

  try {
    std::size_t index = 0;
    ChunkStartDecision decision = starts.front();
    while (decision.start < totalSamples_) {
      token.throwIfCancelled();
      const auto window = chunkWindow(index, decision, geometry);
      if (!window) break;
      if (freeWorkers.empty()) awaitOne();
      if (freeWorkers.empty()) freeWorkers.push_back(0);
      const std::size_t w = freeWorkers.front();
      freeWorkers.pop_front();
      results.emplace_back();
      // The task reads its own samples (sources allow concurrent reads), so
      // only the chunks in flight hold audio and the reading runs in parallel.
      recognizer.chunkExecutor().async([this, run, worker = pool[w], w, index, window = *window, decoderLayers, language,
                                        chunkToken] {
        ChunkResult result;
        result.index = index;
        result.worker = w;
        try {
          result.tokens = decodeChunk(*worker, read(window.readStart, window.end, kModelWindow),
                                      window.end - window.readStart, window, decoderLayers, language, chunkToken);
        } catch (...) {
          result.error = std::current_exception();
        }
        run->push(std::move(result));
      });
      ++inFlight;
      ++index;
      if (progress && window->nominalEnd < totalSamples_) {
        progress(std::clamp(static_cast<double>(window->end) / static_cast<double>(totalSamples_), 0.0, 1.0));
      }
      if (window->nominalEnd >= totalSamples_) break;
      decision = index < starts.size() ? starts[index]
                                       : ChunkStartDecision{decision.start + geometry.strideSamples, false};
      if (freeWorkers.empty() && inFlight > 0) awaitOne();
    }
    while (inFlight > 0) {
      token.throwIfCancelled();
      awaitOne();
    }
  } catch (...) {
    chunkToken.cancel();
    for (; inFlight > 0; --inFlight) run->pop();
    throw;
  }

  std::vector<TokenStream> streams;
  for (auto& slot : results) {
    if (slot) streams.push_back(std::move(*slot));
  }
  return assemble(recognizer, streams, startTime);
}

ASRResult ChunkProcessor::assemble(AsrManager& recognizer, const std::vector<TokenStream>& streams,
                                   base::MonotonicTime startTime) const {
  const TokenStream merged = mergeChunkStreams(streams, *recognizer.vocabulary());
  ASRResult result;
  result.processingTime = std::chrono::duration<double>(recognizer.clock().monotonicNow() - startTime).count();
  std::vector<int> ids, timestamps, durations;
  std::vector<float> confidences;
  for (const auto& record : merged) {
    ids.push_back(record.token);
    timestamps.push_back(record.timestamp);
    confidences.push_back(record.confidence);
    durations.push_back(record.duration);
  }
  result.text = recognizer.convertTokensToText(ids);
  result.tokenTimings = recognizer.makeTokenTimings(ids, timestamps, confidences, durations);
  result.confidence = recognizer.computeConfidence(ids.size(), base::text::trim(result.text).empty(), confidences);
  // The length of the audio, as the single-window path reports it.
  result.duration = static_cast<double>(totalSamples_) / static_cast<double>(recognizer.config().sampleRate);
  return result;
}

}  // namespace hearken
