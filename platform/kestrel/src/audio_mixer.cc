#include "audio_mixer.h"

#include <algorithm>

namespace kestrel {

AudioMixer::Chunk AudioMixer::take(std::size_t count) {
  Chunk chunk;
  chunk.ptsNs = static_cast<std::uint64_t>(flushed_) * 1'000'000'000ull / kRate;
  chunk.samples.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  for (float& sample : chunk.samples) sample = std::clamp(sample, -1.0f, 1.0f);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  flushed_ += static_cast<std::int64_t>(count);
  return chunk;
}

std::vector<AudioMixer::Chunk> AudioMixer::add(std::uint64_t timestampNs, const float* samples,
                                               std::size_t count) {
  std::vector<Chunk> ready;
  if (!baseNs_) baseNs_ = timestampNs;
  if (timestampNs < *baseNs_) {
    const std::uint64_t early = (*baseNs_ - timestampNs) * kRate / 1'000'000'000ull;
    if (early >= count) return ready;
    samples += early;
    count -= early;
    timestampNs = *baseNs_;
  }
  const std::int64_t position =
      static_cast<std::int64_t>(static_cast<unsigned __int128>(timestampNs - *baseNs_) * kRate / 1'000'000'000ull);
  std::int64_t offset = position - flushed_;
  if (offset > static_cast<std::int64_t>(pending_.size()) + kMaxGap) {
    if (!pending_.empty()) ready.push_back(take(pending_.size()));
    flushed_ = position;
    offset = 0;
  }
  if (offset < 0) {
    if (static_cast<std::uint64_t>(-offset) >= count) return ready;
    samples += -offset;
    count -= static_cast<std::size_t>(-offset);
    offset = 0;
  }
  const std::size_t end = static_cast<std::size_t>(offset) + count;
  if (pending_.size() < end) pending_.resize(end, 0.0f);
  for (std::size_t i = 0; i < count; ++i) pending_[static_cast<std::size_t>(offset) + i] += samples[i];
  if (static_cast<std::int64_t>(pending_.size()) > kLatency) {
    ready.push_back(take(pending_.size() - static_cast<std::size_t>(kLatency)));
  }
  return ready;
}

std::optional<AudioMixer::Chunk> AudioMixer::drain() {
  if (pending_.empty()) return std::nullopt;
  return take(pending_.size());
}

}  // namespace kestrel
