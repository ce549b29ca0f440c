// The transcription entry points: samples, buffers and files of any length,
// short audio in one padded window and long audio through the chunk
// processor, with progress around long work.
#include "base/text.h"
#include "hearken/asr_constants.h"
#include "hearken/asr_error.h"
#include "hearken/asr_manager.h"
#include "hearken/chunk_processor.h"

namespace hearken {

namespace {

constexpr std::int64_t kWindowSamples = ASRConstants::maxModelSamples;
constexpr std::int64_t kFrameSamples = ASRConstants::samplesPerEncoderFrame;

// Removes a disk-backed source's temporary file when the work ends.
struct RemoveOnExit {
  const DiskBackedAudioSampleSource& source;
  ~RemoveOnExit() { source.cleanup(); }
};

}  // namespace

template <class Work>
ASRResult AsrManager::withProgressSession(bool isLong, Work&& work) {
  if (isLong) progressEmitter_.startSession();
  try {
    ASRResult result = work();
    if (isLong) progressEmitter_.finishSession();
    return result;
  } catch (...) {
    if (isLong) progressEmitter_.failSession(std::current_exception());
    throw;
  }
}

ASRResult AsrManager::transcribe(std::vector<float> samples, TdtDecoderState& decoderState,
                                 std::optional<Language> language, const CancellationToken& token) {
  std::lock_guard lock(transcriptionMutex_);
  const bool isLong = static_cast<std::int64_t>(samples.size()) > kWindowSamples;
  return withProgressSession(isLong,
                             [&] { return recognize(std::move(samples), decoderState, language, token); });
}

ASRResult AsrManager::transcribe(const AudioPCMBuffer& buffer, TdtDecoderState& decoderState,
                                 std::optional<Language> language, const CancellationToken& token) {
  return transcribe(audioConverter_.resampleBuffer(buffer), decoderState, language, token);
}

ASRResult AsrManager::transcribe(const std::filesystem::path& file, TdtDecoderState& decoderState,
                                 std::optional<Language> language, const CancellationToken& token) {
  if (config_.streamingEnabled) {
    // A file that tells no length before it is decoded may be of any
    // length: it is read from disk, not into memory.
    const auto estimate = estimatedSampleCount(file, config_.sampleRate);
    if (!estimate || *estimate > config_.streamingThreshold) {
      return transcribeDiskBacked(file, decoderState, language, token);
    }
  }
  return transcribe(audioConverter_.resampleAudioFile(file), decoderState, language, token);
}

ASRResult AsrManager::transcribeDiskBacked(const std::filesystem::path& file, TdtDecoderState&,
                                           std::optional<Language> language, const CancellationToken& token) {
  std::lock_guard lock(transcriptionMutex_);
  if (!isAvailable()) throw ASRError::notInitialized();
  const auto start = services_.clock->monotonicNow();
  AudioSourceFactory factory(services_.log, temporaryDirectory());
  auto source = std::make_shared<DiskBackedAudioSampleSource>(
      factory.makeDiskBackedSource(file, static_cast<int>(config_.sampleRate)).first);
  const std::int64_t total = source->sampleCount();
  if (total < ASRConstants::minimumRequiredSamples(static_cast<int>(config_.sampleRate))) {
    source->cleanup();
    throw ASRError::invalidAudioData();
  }
  return withProgressSession(total > kWindowSamples, [&] {
    RemoveOnExit removal{*source};
    return recognizeLong(source, total, language, token, start);
  });
}

ASRResult AsrManager::recognize(std::vector<float> samples, TdtDecoderState& decoderState,
                                std::optional<Language> language, const CancellationToken& token) {
  if (!isAvailable()) throw ASRError::notInitialized();
  const auto count = static_cast<std::int64_t>(samples.size());
  if (count < ASRConstants::minimumRequiredSamples(static_cast<int>(config_.sampleRate))) {
    throw ASRError::invalidAudioData();
  }
  const auto start = services_.clock->monotonicNow();
  if (count > kWindowSamples) {
    return recognizeLong(std::make_shared<ArrayAudioSampleSource>(std::move(samples)), count, language, token, start);
  }

  std::int64_t actualLength = count;
  const std::int64_t padded = (count + kFrameSamples - 1) / kFrameSamples * kFrameSamples;
  if (padded > count && padded <= kWindowSamples) actualLength = padded;
  samples.resize(static_cast<std::size_t>(kWindowSamples), 0.0f);
  WindowRequest request;
  request.samples = std::move(samples);
  request.actualLength = actualLength;
  request.decoderState = &decoderState;
  request.isLastWindow = true;
  request.language = language;
  const WindowResult window = runWindow(std::move(request), token);
  const TdtHypothesis& hypothesis = window.hypothesis;

  ASRResult result;
  result.processingTime = std::chrono::duration<double>(services_.clock->monotonicNow() - start).count();
  result.text = convertTokensToText(hypothesis.ySequence);
  result.tokenTimings = makeTokenTimings(hypothesis.ySequence, hypothesis.timestamps, hypothesis.tokenConfidences,
                                         hypothesis.tokenDurations);
  result.confidence = computeConfidence(hypothesis.ySequence.size(), base::text::trim(result.text).empty(),
                                        hypothesis.tokenConfidences);
  result.duration = static_cast<double>(count) / static_cast<double>(config_.sampleRate);
  return result;
}

ASRResult AsrManager::recognizeLong(std::shared_ptr<const AudioSampleSource> source, std::int64_t totalSamples,
                                    std::optional<Language> language, const CancellationToken& token,
                                    base::MonotonicTime start) {
  const ChunkProcessor processor(std::move(source), totalSamples, services_.log);
  auto progress = [weak = weak_from_this()](double fraction) {
    if (auto self = weak.lock()) self->progressEmitter_.report(std::clamp(fraction, 0.0, 1.0));
  };
  return processor.process(*this, start, progress, language, token);
}

std::pair<std::vector<float>, std::int64_t> AsrManager::padToFrameMultiple(std::vector<float> samples, bool enabled) {
  const auto count = static_cast<std::int64_t>(samples.size());
  const std::int64_t padded = (count + kFrameSamples - 1) / kFrameSamples * kFrameSamples;
  if (enabled && padded > count && padded <= 187 * kFrameSamples) {
    samples.resize(static_cast<std::size_t>(padded), 0.0f);
    return {std::move(samples), padded};
  }
  return {std::move(samples), count};
}

}  // namespace hearken
