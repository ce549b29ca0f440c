#pragma once
// AudioPCMBufferPool: idle PCM buffers kept per format and capacity, so that
// capture paths reuse buffers instead of allocating one per callback; and
// AudioPCMBufferLease, a buffer together with the single action that gives
// it back. One pool serves every capturer of the process (its owner hands
// it down). A miss allocates and logs a warning; a miss for more than
// 500 ms of audio also logs an error, once per recording.
//
// Thread-safe: the pool's lock is a leaf lock, held only for map lookups,
// list pushes and pops and the oversize flag.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plenum/capture/audio_pcm_buffer.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

// A buffer and the action that gives it back. The holder reads and writes
// the buffer in place until it releases the lease; release() runs the action
// at most once, and dropping the lease releases it.
class AudioPCMBufferLease {
 public:
  AudioPCMBufferLease(std::shared_ptr<AudioPCMBuffer> buffer, std::function<void()> releaseImpl);
  ~AudioPCMBufferLease();
  AudioPCMBufferLease(const AudioPCMBufferLease&) = delete;
  AudioPCMBufferLease& operator=(const AudioPCMBufferLease&) = delete;

  AudioPCMBuffer& buffer() const { return *buffer_; }
  void release();

 private:
  const std::shared_ptr<AudioPCMBuffer> buffer_;
  std::function<void()> releaseImpl_;
};

using AudioPCMBufferLeasePtr = std::shared_ptr<AudioPCMBufferLease>;

// Who asked for a buffer, for the miss line: "file:line function".
struct BufferRequester {
  std::string file;
  int line = 0;
  std::string function;
  std::string label() const;
};

class AudioPCMBufferPool : public std::enable_shared_from_this<AudioPCMBufferPool> {
 public:
  // The four properties that decide sharing; the channel layout is left out.
  struct FormatKey {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    AudioCommonFormat commonFormat = AudioCommonFormat::pcmFormatFloat32;
    bool isInterleaved = false;
    auto operator<=>(const FormatKey&) const = default;
    static FormatKey of(const AudioFormat& format);
  };
  struct Key {
    FormatKey format;
    std::uint32_t frameCapacity = 1;
    auto operator<=>(const Key&) const = default;
  };
  struct PrewarmSpec {
    AudioFormat format;
    std::uint32_t frameCapacity = 0;
    std::int64_t count = 0;
  };

  // `maxPerKey` below 2 becomes 1. With `prewarmDefaults` the pool starts
  // with four idle 2-second mono float 48 kHz buffers (non-interleaved) and
  // four 512-frame ones (interleaved).
  static std::shared_ptr<AudioPCMBufferPool> create(PlenumLogger logger, std::int64_t maxPerKey = 6,
                                                   bool prewarmDefaults = true);

  // A lease on an idle buffer of the format that holds the capacity (a
  // capacity below 2 is 1), no larger than the capacity's size class (the
  // next power of two), or on a new buffer of the size class; null when none
  // could be allocated. The miss line names the capacity asked for. A reused
  // buffer comes back with frame length 0 and every byte size at capacity.
  AudioPCMBufferLeasePtr checkout(const AudioFormat& format, std::uint32_t frameCapacity,
                                  const std::optional<BufferRequester>& requester = std::nullopt);

  // Lets the next oversized miss write its error line again (once per
  // recording: the recorder core calls it for every recording request).
  void resetOversizedAllocationLog();

  void prewarm(const std::vector<PrewarmSpec>& specs);

  // Idle buffers under a key (for tests and diagnostics).
  std::size_t idleCount(const Key& key) const;

  // Copies `frameCount` frames starting at `startFrame` of `from` to the
  // start of `to` (same format). Each destination buffer's byte size becomes
  // what was copied into it, and its frame length the whole frames that
  // every buffer received: a copy from beyond the source's end gives frame
  // length 0, so no stale samples of an earlier holder are ever counted.
  static void copyPCMFrames(const AudioPCMBuffer& from, AudioPCMBuffer& to, std::uint32_t startFrame,
                            std::uint32_t frameCount);

 private:
  AudioPCMBufferPool(PlenumLogger logger, std::int64_t maxPerKey);
  // `capacity` is what was asked for (the log lines), `allocated` what is made.
  std::shared_ptr<AudioPCMBuffer> allocate(const AudioFormat& format, std::uint32_t capacity, std::uint32_t allocated,
                                           bool logging,
                                           const std::optional<BufferRequester>& requester);
  AudioPCMBufferLeasePtr leaseFor(std::shared_ptr<AudioPCMBuffer> buffer, const Key& key);
  void giveBack(const std::shared_ptr<AudioPCMBuffer>& buffer, const Key& key);

  const PlenumLogger logger_;
  const std::int64_t maxPerKey_;
  mutable std::mutex lock_;
  std::map<Key, std::vector<std::shared_ptr<AudioPCMBuffer>>> buffers_;
  bool hasLoggedOversizedAllocationForCurrentRecording_ = false;
};

}  // namespace plenum
