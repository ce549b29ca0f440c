#pragma once
// ChunkProcessor: the long-audio transcription. Audio longer than one model
// window is cut into overlapping chunks (a uniform grid, or starts moved to
// quiet frames), decoded on a pool of recognizers that share the models, and
// the chunks' token streams are merged into one result. With a v3 set,
// dualDecodeArbitration on and melChunkContext off, a sequential loop decodes
// the first chunks under three plans and keeps the best one instead.
//
// A value made per transcription. process() blocks its caller until every
// chunk task has ended; chunk tasks run on the recognizer's chunk executor.
// Planning and merging are pure functions of the sample source, the
// settings and the token streams. Errors are the recognizer's (see
// asr_manager.h); no partial result is ever returned.

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/clock.h"
#include "hearken/app_logger.h"
#include "hearken/asr_model_version.h"
#include "hearken/asr_result.h"
#include "hearken/audio_sample_source.h"
#include "hearken/cancellation.h"
#include "hearken/language.h"
#include "hearken/vocabulary.h"

namespace hearken {

class AsrManager;
struct TdtHypothesis;

class ChunkProcessor {
 public:
  struct ChunkStartDecision {
    std::int64_t start = 0;         // first sample of the chunk's own audio
    bool useWarmupPrefix = false;   // decode with earlier audio as a warm-up prefix
    bool operator==(const ChunkStartDecision&) const = default;
  };

  struct Geometry {
    std::int64_t chunkSamples = 0;    // C
    std::int64_t strideSamples = 0;   // S
    std::int64_t contextSamples = 0;  // X: left context before every chunk but the first
    std::int64_t warmupSamples = 0;   // W
  };

  // The stretch one chunk reads and what the decoder is told about it.
  struct ChunkWindow {
    std::int64_t readStart = 0;  // first sample read (start minus left context)
    std::int64_t end = 0;        // one past the last sample read
    std::int64_t nominalEnd = 0;
    bool isLast = false;
    std::int64_t contextSamples = 0;  // told to the decoder
    std::int64_t chunkStart = 0;
    std::optional<std::int64_t> warmupStartFrame;
  };

  // A decoded token on the whole audio's time line (frames of 0.08 s).
  struct TokenRecord {
    int token = 0;
    int timestamp = 0;
    float confidence = 0;
    int duration = 0;
    bool operator==(const TokenRecord&) const = default;
  };
  using TokenStream = std::vector<TokenRecord>;
  using ProgressHandler = std::function<void(double fraction)>;

  ChunkProcessor(std::shared_ptr<const AudioSampleSource> sampleSource, std::int64_t totalSamples,
                 std::shared_ptr<platform::SystemLog> log, double overlapSeconds = 2.0,
                 std::int64_t melContextSamples = 1280, std::int64_t noMelWarmupPrefixFrames = 0);

  std::int64_t totalSamples() const { return totalSamples_; }
  double overlapSeconds() const { return overlapSeconds_; }

  // --- Planning ---
  Geometry chunkGeometry(bool melChunkContext, std::optional<AsrModelVersion> modelVersion) const;
  std::int64_t strideSamples(std::int64_t chunkSamples) const;
  std::vector<ChunkStartDecision> uniformChunkStarts(std::int64_t stride) const;
  std::vector<ChunkStartDecision> boundaryAlignedChunkStarts(std::int64_t chunkSamples, std::int64_t stride,
                                                             bool useWarmupPrefix) const;
  // False only when the 200 ms after `sample` lie inside the audio and every
  // 20 ms of them is below RMS 0.003.
  bool hasSoundSoonAfter(std::int64_t sample) const;
  float meanEnergy(std::int64_t centre, std::int64_t halfWidth) const;
  // The window of chunk `index` for a decision; none when the chunk would be empty.
  std::optional<ChunkWindow> chunkWindow(std::size_t index, const ChunkStartDecision& decision,
                                         const Geometry& geometry) const;

  // --- Decoding ---
  ASRResult process(AsrManager& recognizer, base::MonotonicTime startTime, const ProgressHandler& progress,
                    std::optional<Language> language, const CancellationToken& token = {}) const;
  // [recognizer, size − 1 workers sharing its models]; just the recognizer
  // when it has no installed set.
  std::vector<std::shared_ptr<AsrManager>> makeWorkerPool(AsrManager& primary, int size) const;
  static TokenStream zipTokens(const std::vector<int>& ids, const std::vector<int>& timestamps,
                               const std::vector<float>& confidences, const std::vector<int>& durations);
  // The tokens of one chunk's pass: none without token ids or when the
  // encoder reported no frames; durations of another count read as zeros.
  // Throws processingFailed when ids, timestamps and confidences differ in
  // number.
  static TokenStream passTokens(const TdtHypothesis& hypothesis, std::int64_t encoderLength);

  // The dual-decode probe's verdict over its chunks 1 ... N, decoded under
  // plan A (quiet-frame starts), B (the same with warm-up prefixes) and C
  // (a fixed grid).
  enum class ProbePlan { a, b, c };
  struct ProbeStatistics {
    std::size_t counts[3] = {0, 0, 0};            // token entries of A, B, C
    float confidenceSums[3] = {0.0f, 0.0f, 0.0f};  // their confidences, added in order
    float agreement = 1.0f;                       // C-agree (1.0 when A found nothing)
  };
  struct ProbeVerdict {
    ProbePlan plan = ProbePlan::a;
    float confidence[3] = {0.0f, 0.0f, 0.0f};  // mean per plan, -inf without tokens
    float ratioB = 1.0f;                       // count B / count A (1.0 when A found nothing)
    float ratioC = 1.0f;
    float agreement = 1.0f;
    // "[dual-decode probe] A=(n=…, conf=…) B=(…) C=(…) B/A=… C/A=… C-agree=… -> A"
    std::string logLine(const ProbeStatistics& statistics) const;
  };
  // The share of A's tokens that C has too: per probe chunk, each entry of A
  // matches the first entry of C with the same token at most half the
  // overlap away (in 0.08 s frames, the overlap's frame count cut to a whole
  // number, then halved: 12 frames for 2.0 s).
  static float probeAgreement(const std::vector<TokenStream>& a, const std::vector<TokenStream>& c,
                              double overlapSeconds);
  // C when it finds at least 15 % more tokens, agrees with A on 75 % and is
  // as confident within 0.03; else A when B finds under 60 % or over 90 % of
  // A's tokens; else B when it is more confident than A by over 0.001; else A.
  static ProbeVerdict judgeProbe(const ProbeStatistics& statistics);

  // One window of the sequential loop, decoded from a fresh state: the chunk
  // from `start`, with `prefix` samples of earlier audio decoded first as a
  // warm-up (their tokens dropped) and the window shortened by as much.
  TokenStream decodeChunkWindow(AsrManager& recognizer, std::int64_t start, std::int64_t prefix, int decoderLayers,
                                std::int64_t windowSamples, std::optional<Language> language,
                                const CancellationToken& token = {}) const;
  // The sequential loop that probes three chunk plans (see process()).
  ASRResult processWithDualDecode(AsrManager& recognizer, const std::vector<std::shared_ptr<AsrManager>>& workers,
                                  int decoderLayers, std::int64_t windowSamples, base::MonotonicTime startTime,
                                  const ProgressHandler& progress, std::optional<Language> language,
                                  const CancellationToken& token) const;

  // --- Merging ---
  using WordBoundaryTokens = std::optional<std::unordered_set<int>>;
  using CaseVariantMap = std::optional<std::unordered_map<int, int>>;

  // Joins chunk streams in chunk order, sorts by time and drops words that
  // repeat their neighbour in another letter case.
  TokenStream mergeChunkStreams(const std::vector<TokenStream>& streams, const Vocabulary& vocabulary) const;
  static WordBoundaryTokens wordBoundaryTokens(const Vocabulary& vocabulary);
  static CaseVariantMap caseVariantMap(const Vocabulary& vocabulary);
  static bool containsNonPunctuation(std::string_view text);
  TokenStream mergeChunkTokens(const TokenStream& left, const TokenStream& right,
                               const WordBoundaryTokens& boundaries, const CaseVariantMap& caseVariants) const;
  static TokenStream mergeAtMidpoint(const TokenStream& left, const TokenStream& right,
                                     const WordBoundaryTokens& boundaries, double leftEnd, double rightStart,
                                     double frameSeconds);
  static std::optional<std::size_t> lastBoundaryIndex(const TokenStream& stream, std::size_t atOrBefore,
                                                      const std::unordered_set<int>& boundaries);
  static bool dropTrailingPartialWord(TokenStream& stream, const std::unordered_set<int>& boundaries);
  static void sortByTimestamp(TokenStream& stream);
  TokenStream removeCaseVariantDuplicates(const TokenStream& stream, const Vocabulary& vocabulary) const;

 private:
  struct ChunkResult;
  struct Run;
  TokenStream decodeChunk(AsrManager& worker, std::vector<float> samples, std::int64_t sampleCount,
                          const ChunkWindow& window, int decoderLayers, std::optional<Language> language,
                          const CancellationToken& token) const;
  ASRResult assemble(AsrManager& recognizer, const std::vector<TokenStream>& streams,
                     base::MonotonicTime startTime) const;
  // Reads [begin, end) into a zero-filled buffer of `size` samples.
  std::vector<float> read(std::int64_t begin, std::int64_t end, std::int64_t size) const;

  std::shared_ptr<const AudioSampleSource> sampleSource_;
  std::int64_t totalSamples_;
  AppLogger logger_;
  double overlapSeconds_;
  std::int64_t melContextSamples_;
  std::int64_t noMelWarmupPrefixFrames_;
};

}  // namespace hearken
