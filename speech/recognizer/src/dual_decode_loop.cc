// The sequential chunk loop with the dual-decode probe: chunk 0, then the
// first chunks decoded under three plans (quiet-frame starts, the same with
// warm-up prefixes, a fixed grid), the plan the probe prefers, and windows
// after the plan until one reaches the end of the audio.
#include <charconv>
#include <cmath>
#include <limits>

#include "hearken/asr_manager.h"
#include "hearken/chunk_processor.h"

namespace hearken {

namespace {

constexpr std::int64_t kFrame = 1280;
constexpr std::int64_t kChunkWindow = 239360;  // 187 frames
constexpr std::int64_t kMaxWarmup = 8960;      // 7 frames

std::int64_t windowLength(std::int64_t prefix) { return std::max(kChunkWindow - prefix, kFrame); }

// The shortest text that reads back as the same float, always with a
// fractional part ("1.0"); negative infinity is "-inf".
std::string formatFloat(float value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, error == std::errc() ? end : buffer);
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

float ChunkProcessor::probeAgreement(const std::vector<TokenStream>& a, const std::vector<TokenStream>& c,
                                     double overlapSeconds) {
  const auto half = static_cast<std::int64_t>(std::trunc(overlapSeconds / 0.08)) / 2;
  std::size_t total = 0;
  std::size_t matches = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    total += a[k].size();
    if (k >= c.size()) continue;
    for (const auto& entry : a[k]) {
      for (const auto& other : c[k]) {
        if (other.token == entry.token && std::llabs(static_cast<long long>(entry.timestamp) - other.timestamp) <= half) {
          ++matches;
          break;
        }
      }
    }
  }
  return total > 0 ? static_cast<float>(matches) / static_cast<float>(total) : 1.0f;
}

ChunkProcessor::ProbeVerdict ChunkProcessor::judgeProbe(const ProbeStatistics& statistics) {
  constexpr float kNegativeInfinity = -std::numeric_limits<float>::infinity();
  const auto& counts = statistics.counts;
  ProbeVerdict verdict;
  for (int p = 0; p < 3; ++p) {
    verdict.confidence[p] = counts[p] > 0 ? statistics.confidenceSums[p] / static_cast<float>(counts[p])
                                          : kNegativeInfinity;
  }
  const float countA = static_cast<float>(counts[0]);
  verdict.ratioB = counts[0] > 0 ? static_cast<float>(counts[1]) / countA : 1.0f;
  verdict.ratioC = counts[0] > 0 ? static_cast<float>(counts[2]) / countA : 1.0f;
  verdict.agreement = counts[0] > 0 ? statistics.agreement : 1.0f;
  const float* confidence = verdict.confidence;
  if (counts[0] > 0 && verdict.ratioC >= 1.15f && verdict.agreement >= 0.75f &&
      confidence[2] <= confidence[0] + 0.03f && confidence[2] >= confidence[0] - 0.03f) {
    verdict.plan = ProbePlan::c;
  } else if (counts[0] > 0 && verdict.ratioB < 0.6f) {
    verdict.plan = ProbePlan::a;
  } else if (verdict.ratioB > 0.9f) {
    verdict.plan = ProbePlan::a;
  } else if (confidence[1] > confidence[0] + 0.001f) {
    verdict.plan = ProbePlan::b;
  } else {
    verdict.plan = ProbePlan::a;
  }
  return verdict;
}

std::string ChunkProcessor::ProbeVerdict::logLine(const ProbeStatistics& statistics) const {
  const char letters[] = {'A', 'B', 'C'};
  const auto& counts = statistics.counts;
  return "[dual-decode probe] A=(n=" + std::to_string(counts[0]) + ", conf=" + formatFloat(confidence[0]) +
         ") B=(n=" + std::to_string(counts[1]) + ", conf=" + formatFloat(confidence[1]) +
         ") C=(n=" + std::to_string(counts[2]) + ", conf=" + formatFloat(confidence[2]) +
         ") B/A=" + formatFloat(ratioB) + " C/A=" + formatFloat(ratioC) + " C-agree=" + formatFloat(agreement) +
         " -> " + letters[static_cast<int>(plan)];
}

ChunkProcessor::TokenStream ChunkProcessor::decodeChunkWindow(AsrManager& recognizer, std::int64_t start,
                                                              std::int64_t prefix, int decoderLayers,
                                                              std::int64_t windowSamples,
                                                              std::optional<Language> language,
                                                              const CancellationToken& token) const {
  const std::int64_t nominalEnd = start + windowLength(prefix);
  const std::int64_t end = std::min(nominalEnd, totalSamples_);
  if (start >= end) return {};
  const std::int64_t readStart = start - prefix;
  const std::int64_t count = end - readStart;
  TdtDecoderState state = TdtDecoderState::make(decoderLayers);
  AsrManager::WindowRequest request;
  request.samples = read(readStart, end, std::max(count, windowSamples));
  request.actualLength = count;
  request.frames = (count + kFrame - 1) / kFrame;
  request.decoderState = &state;
  request.isLastWindow = nominalEnd >= totalSamples_;
  request.globalFrameOffset = static_cast<int>(readStart / kFrame);
  request.language = language;
  if (prefix > 0) {
    request.minimumEmissionFrame = static_cast<int>(start / kFrame);
    request.startFrame = 0;
  }
  const auto pass = recognizer.runWindow(std::move(request), token);
  return passTokens(pass.hypothesis, pass.encoderLength);
}

ASRResult ChunkProcessor::processWithDualDecode(AsrManager& recognizer,
                                                const std::vector<std::shared_ptr<AsrManager>>& workers,
                                                int decoderLayers, std::int64_t windowSamples,
                                                base::MonotonicTime startTime, const ProgressHandler& progress,
                                                std::optional<Language> language,
                                                const CancellationToken& token) const {
  const std::int64_t stride = strideSamples(kChunkWindow);
  const std::vector<ChunkStartDecision> plans[3] = {boundaryAlignedChunkStarts(kChunkWindow, stride, false),
                                                    boundaryAlignedChunkStarts(kChunkWindow, stride, true),
                                                    uniformChunkStarts(stride)};
  const auto& planA = plans[0];
  AsrManager& decoding = workers.empty() ? recognizer : *workers.front();
  auto decode = [&](std::int64_t start, std::int64_t prefix) {
    return decodeChunkWindow(decoding, start, prefix, decoderLayers, windowSamples, language, token);
  };
  const double n = static_cast<double>(planA.size());
  auto report = [&](std::size_t finished) {
    if (progress) progress(std::min(1.0, static_cast<double>(finished) / n));
  };

  std::vector<TokenStream> chunks;
  chunks.reserve(planA.size());
  chunks.push_back(decode(planA.front().start, 0));
  report(1);

  // The probe: chunks 1 ... N under the three plans.
  const std::size_t probed = planA.size() >= 2 ? std::min<std::size_t>(3, planA.size() - 1) : 0;
  std::vector<TokenStream> lists[3];
  std::pair<std::int64_t, std::int64_t> last[3] = {{planA.front().start, 0}, {planA.front().start, 0},
                                                   {planA.front().start, 0}};
  std::size_t counts[3] = {0, 0, 0};
  float sums[3] = {0, 0, 0};
  for (std::size_t i = 1; i <= probed; ++i) {
    token.throwIfCancelled();
    TokenStream a = decode(planA[i].start, 0);
    last[0] = {planA[i].start, 0};
    TokenStream b = a;
    last[1] = last[0];
    if (i < plans[1].size()) {
      const auto& e = plans[1][i];
      const std::int64_t prefix = e.useWarmupPrefix ? std::min(e.start, kMaxWarmup) : 0;
      if (prefix != 0 || e.start != planA[i].start) b = decode(e.start, prefix);
      last[1] = {e.start, prefix};
    }
    TokenStream c = a;
    last[2] = last[0];
    if (i < plans[2].size() && plans[2][i].start != planA[i].start) {
      c = decode(plans[2][i].start, 0);
      last[2] = {plans[2][i].start, 0};
    }
    TokenStream* decoded[3] = {&a, &b, &c};
    for (int p = 0; p < 3; ++p) {
      counts[p] += decoded[p]->size();
      for (const auto& record : *decoded[p]) sums[p] += record.confidence;
      lists[p].push_back(std::move(*decoded[p]));
    }
  }

  ProbeStatistics statistics;
  for (int p = 0; p < 3; ++p) {
    statistics.counts[p] = counts[p];
    statistics.confidenceSums[p] = sums[p];
  }
  if (counts[0] > 0) statistics.agreement = probeAgreement(lists[0], lists[2], overlapSeconds_);
  const ProbeVerdict verdict = judgeProbe(statistics);
  const ProbePlan chosen = verdict.plan;
  const int c = static_cast<int>(chosen);
  logger_.debug(verdict.logLine(statistics));
  for (auto& list : lists[c]) chunks.push_back(std::move(list));
  if (probed > 0) report(probed + 1);

  const auto& plan = plans[c];
  auto lastWindow = last[c];
  for (std::size_t i = probed + 1; i < plan.size(); ++i) {
    token.throwIfCancelled();
    const auto& e = plan[i];
    const std::int64_t prefix = (chosen == ProbePlan::b && e.useWarmupPrefix) ? std::min(e.start, kMaxWarmup) : 0;
    chunks.push_back(decode(e.start, prefix));
    lastWindow = {e.start, prefix};
    report(i + 1);
  }
  // A plan whose starts moved back can end before the audio does: go on
  // until a window reaches the end, so that every sample is decoded.
  while (lastWindow.first + windowLength(lastWindow.second) < totalSamples_) {
    token.throwIfCancelled();
    const std::int64_t start = lastWindow.first + stride;
    chunks.push_back(decode(start, 0));
    lastWindow = {start, 0};
    report(chunks.size());
  }
  return assemble(recognizer, chunks, startTime);
}

}  // namespace hearken
