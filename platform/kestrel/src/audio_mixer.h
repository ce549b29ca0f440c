#pragma once
// AudioMixer: sums the mono 48 kHz float streams of several participants
// into one, placing each frame by its timestamp. Samples are held back for a
// short latency so late streams still mix in; samples older than what was
// handed out are dropped. A jump forward of more than kMaxGap starts a new
// run (the output's timestamps jump; the file's writer fills the gap).
// Not thread-safe.

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrel {

class AudioMixer {
 public:
  static constexpr std::int64_t kRate = 48000;
  static constexpr std::int64_t kLatency = kRate * 3 / 10;  // 0.3 s
  static constexpr std::int64_t kMaxGap = kRate * 5;

  struct Chunk {
    std::vector<float> samples;
    std::uint64_t ptsNs = 0;  // from the first timestamp mixed
  };

  // Chunks that became ready (at most two: the end of a run and the next).
  std::vector<Chunk> add(std::uint64_t timestampNs, const float* samples, std::size_t count);
  // Everything still held.
  std::optional<Chunk> drain();

 private:
  Chunk take(std::size_t count);

  std::optional<std::uint64_t> baseNs_;
  std::int64_t flushed_ = 0;  // sample index of pending_[0]
  std::vector<float> pending_;
};

}  // namespace kestrel
