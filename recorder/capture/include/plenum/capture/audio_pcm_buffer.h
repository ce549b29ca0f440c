#pragma once
// AudioPCMBuffer: PCM samples in one format, as a list of audio buffers (one
// for interleaved audio, one per channel otherwise). Each buffer has room for
// `frameCapacity` frames and a current byte size; `frameLength` says how many
// frames are valid. Not thread-safe: one holder at a time (see
// AudioPCMBufferLease).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "plenum/capture/audio_format.h"

namespace plenum {

class AudioPCMBuffer {
 public:
  // A buffer of `frameCapacity` frames, zero-filled, frame length 0, each
  // buffer's byte size at its capacity. Null when the format is not valid,
  // the capacity is 0 or too large, or memory runs out.
  static std::shared_ptr<AudioPCMBuffer> make(const AudioFormat& format, std::uint32_t frameCapacity);

  const AudioFormat& format() const { return format_; }
  std::uint32_t frameCapacity() const { return frameCapacity_; }
  std::uint32_t frameLength() const { return frameLength_; }
  // Clamped to the capacity.
  void setFrameLength(std::uint32_t frames);

  std::size_t bufferCount() const { return buffers_.size(); }
  // The whole room of buffer `index` (capacity × bytes per frame).
  std::span<std::byte> bufferData(std::size_t index);
  std::span<const std::byte> bufferData(std::size_t index) const;
  std::uint32_t byteSize(std::size_t index) const { return buffers_[index].byteSize; }
  // Clamped to the room.
  void setByteSize(std::size_t index, std::uint32_t bytes);
  std::uint32_t capacityBytes() const { return frameCapacity_ * format_.bytesPerFrame(); }

  // 32-bit float samples of a channel, or null for another sample type.
  // Non-interleaved: the channel's own buffer; interleaved: channel `c`
  // starts at element c of buffer 0 and steps by stride().
  float* floatChannelData(std::uint32_t channel);
  const float* floatChannelData(std::uint32_t channel) const;
  std::uint32_t stride() const { return format_.interleaved ? format_.channelCount : 1; }

 private:
  struct Buffer {
    std::vector<std::byte> storage;
    std::uint32_t byteSize = 0;
  };
  AudioPCMBuffer(AudioFormat format, std::uint32_t frameCapacity);

  AudioFormat format_;
  std::uint32_t frameCapacity_;
  std::uint32_t frameLength_ = 0;
  std::vector<Buffer> buffers_;
};

}  // namespace plenum
