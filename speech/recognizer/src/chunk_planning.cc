// Long-audio chunk planning: the chunk geometry, the two ways of placing
// chunk starts (a uniform grid, or starts moved to quiet frames), and the
// stretch of samples each chunk reads.
#include <algorithm>
#include <cmath>
#include <limits>

#include "hearken/chunk_processor.h"

namespace hearken {

namespace {

constexpr std::int64_t kPlanningFrame = 1280;
constexpr std::int64_t kPlanningModelWindow = 240000;
constexpr std::int64_t kWindowReserve = 160;
constexpr std::int64_t kEndMargin = 7680;
constexpr std::int64_t kEnergyHalfWidth = 1280;
constexpr std::int64_t kSilenceWindow = 320;
constexpr std::int64_t kSilenceSpan = 3200;
constexpr float kSilenceLevel = 0.003f;

// The lowest energy among candidate frames, and the median of all of them.
struct Search {
  std::vector<float> energies;
  std::int64_t best = 0;
  float bestEnergy = 0;

  void consider(std::int64_t candidate, float energy) {
    if (energies.empty() || energy < bestEnergy) {
      best = candidate;
      bestEnergy = energy;
    }
    energies.push_back(energy);
  }
  float median() const {
    auto sorted = energies;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  bool accepts(float factor) const {
    const float m = median();
    return bestEnergy <= (m > 0 ? factor * m : 0.0f);
  }
};

}  // namespace

ChunkProcessor::ChunkProcessor(std::shared_ptr<const AudioSampleSource> sampleSource, std::int64_t totalSamples,
                               std::shared_ptr<platform::SystemLog> log, double overlapSeconds,
                               std::int64_t melContextSamples, std::int64_t noMelWarmupPrefixFrames)
    : sampleSource_(std::move(sampleSource)),
      totalSamples_(totalSamples),
      logger_(std::move(log), "ChunkProcessor"),
      overlapSeconds_(overlapSeconds),
      melContextSamples_(melContextSamples),
      noMelWarmupPrefixFrames_(noMelWarmupPrefixFrames) {}

ChunkProcessor::Geometry ChunkProcessor::chunkGeometry(bool melChunkContext,
                                                       std::optional<AsrModelVersion> modelVersion) const {
  Geometry g;
  g.contextSamples = melChunkContext ? melContextSamples_ : 0;
  g.chunkSamples = std::max(kPlanningModelWindow - g.contextSamples - kWindowReserve, kPlanningFrame) / kPlanningFrame * kPlanningFrame;
  g.warmupSamples =
      (!melChunkContext && modelVersion == AsrModelVersion::v3) ? noMelWarmupPrefixFrames_ * kPlanningFrame : 0;
  g.strideSamples = strideSamples(g.chunkSamples);
  return g;
}

std::int64_t ChunkProcessor::strideSamples(std::int64_t chunkSamples) const {
  const double wanted = overlapSeconds_ * 16000.0;
  std::int64_t overlap = 0;
  if (!(wanted < 9.2e18)) {
    overlap = std::numeric_limits<std::int64_t>::max();
  } else if (wanted > -9.2e18) {
    overlap = static_cast<std::int64_t>(wanted);
  }
  overlap = std::min(chunkSamples / 2, overlap) / kPlanningFrame * kPlanningFrame;
  std::int64_t stride = chunkSamples - overlap;
  if (stride <= kPlanningFrame) stride = kPlanningFrame;
  return stride / kPlanningFrame * kPlanningFrame;
}

std::vector<ChunkProcessor::ChunkStartDecision> ChunkProcessor::uniformChunkStarts(std::int64_t stride) const {
  std::vector<ChunkStartDecision> starts{{0, false}};
  if (stride < 1) return starts;
  for (std::int64_t start = stride; start < totalSamples_; start += stride) starts.push_back({start, false});
  return starts;
}

std::vector<ChunkProcessor::ChunkStartDecision> ChunkProcessor::boundaryAlignedChunkStarts(
    std::int64_t chunkSamples, std::int64_t stride, bool useWarmupPrefix) const {
  std::vector<ChunkStartDecision> starts{{0, false}};
  const std::int64_t total = totalSamples_;
  if (stride >= total || stride < 1) return starts;
  const std::int64_t maxFrame = (total - 1) / kPlanningFrame;
  std::int64_t previous = 0;
  for (std::int64_t nominal = stride; nominal < total; nominal += stride) {
    const std::int64_t latest = previous + chunkSamples - kEndMargin;
    const std::int64_t earliest = previous + kPlanningFrame;
    const std::int64_t nominalFrame = nominal / kPlanningFrame;
    const std::int64_t fallback = std::min(std::max(nominalFrame * kPlanningFrame, earliest), latest);
    auto search = [&](std::int64_t radius, std::int64_t nearStart) {
      Search found;
      const std::int64_t low = nominal < nearStart ? 1 : nominalFrame - radius;
      const std::int64_t high = std::min(nominalFrame + radius, maxFrame);
      for (std::int64_t f = low; f <= high; ++f) {
        const std::int64_t candidate = f * kPlanningFrame;
        if (candidate > previous && candidate <= latest) {
          found.consider(candidate, meanEnergy(candidate, kEnergyHalfWidth));
        }
      }
      return found;
    };

    std::int64_t start = fallback;
    bool warmup = false;
    const Search wide = search(50, 51 * kPlanningFrame);
    if (!wide.energies.empty() && wide.accepts(0.05f)) {
      start = wide.best;
      warmup = useWarmupPrefix && hasSoundSoonAfter(start);
      const float median = wide.median();
      if (median > 0 && warmup && start < fallback && start + chunkSamples - kEndMargin < total) {
        const float loud = 0.8f * median;
        if (meanEnergy(fallback, kEnergyHalfWidth) > loud &&
            meanEnergy(start + chunkSamples - kEndMargin, kEnergyHalfWidth) > loud) {
          start = fallback;
          warmup = false;
        }
      }
    } else {
      const Search narrow = search(6, 7 * kPlanningFrame);
      if (!narrow.energies.empty() && narrow.accepts(0.35f)) start = narrow.best;
    }
    if (start <= previous) start = std::min(previous + stride, total);
    starts.push_back({start, warmup});
    previous = start;
  }
  return starts;
}

bool ChunkProcessor::hasSoundSoonAfter(std::int64_t sample) const {
  std::vector<float> window(kSilenceWindow);
  for (std::int64_t offset = 0; offset < kSilenceSpan;) {
    const std::int64_t position = sample + offset;
    if (position >= totalSamples_) return true;
    const std::int64_t n = std::min(kSilenceWindow, totalSamples_ - position);
    std::fill(window.begin(), window.end(), 0.0f);
    sampleSource_->copySamples(window.data(), position, n);
    float sum = 0;
    for (std::int64_t i = 0; i < n; ++i) sum += window[static_cast<std::size_t>(i)] * window[static_cast<std::size_t>(i)];
    if (std::sqrt(sum / static_cast<float>(n)) >= kSilenceLevel) return true;
    offset += n;
  }
  return false;
}

float ChunkProcessor::meanEnergy(std::int64_t centre, std::int64_t halfWidth) const {
  const std::int64_t begin = std::max<std::int64_t>(centre - halfWidth, 0);
  const std::int64_t end = std::min(centre + halfWidth, totalSamples_);
  if (end <= begin) return 0;
  const std::vector<float> window = read(begin, end, end - begin);
  float sum = 0;
  for (float v : window) sum += v * v;
  return sum / static_cast<float>(window.size());
}

std::optional<ChunkProcessor::ChunkWindow> ChunkProcessor::chunkWindow(std::size_t index,
                                                                       const ChunkStartDecision& decision,
                                                                       const Geometry& geometry) const {
  const std::int64_t start = decision.start;
  const std::int64_t prefix =
      (decision.useWarmupPrefix && index > 0) ? std::min(start, geometry.warmupSamples) : 0;
  const std::int64_t own = std::max(geometry.chunkSamples - prefix, kPlanningFrame);
  ChunkWindow window;
  window.nominalEnd = start + own;
  window.end = std::min(window.nominalEnd, totalSamples_);
  if (start >= window.end) return std::nullopt;
  const std::int64_t leftContext = prefix > 0 ? prefix : (index > 0 ? geometry.contextSamples : 0);
  window.readStart = start - leftContext;
  window.isLast = window.nominalEnd >= totalSamples_;
  window.contextSamples = prefix > 0 ? 0 : leftContext;
  window.chunkStart = prefix > 0 ? start - prefix : start;
  if (prefix > 0) window.warmupStartFrame = start / kPlanningFrame;
  return window;
}

std::vector<float> ChunkProcessor::read(std::int64_t begin, std::int64_t end, std::int64_t size) const {
  std::vector<float> samples(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), 0.0f);
  if (end > begin) sampleSource_->copySamples(samples.data(), begin, std::min(end - begin, size));
  return samples;
}

}  // namespace hearken
