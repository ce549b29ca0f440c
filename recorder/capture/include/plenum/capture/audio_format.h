#pragma once
// Formats of PCM audio: the four properties that decide whether two buffers
// can hold each other's samples (rate, channels, sample type, interleaving),
// and the packed stream description a capture device reports.

#include <cstdint>
#include <string>
#include <string_view>

namespace plenum {

// Sample types, with the raw values the capture code stores.
enum class AudioCommonFormat : std::uint32_t {
  otherFormat = 0,
  pcmFormatFloat32 = 1,
  pcmFormatFloat64 = 2,
  pcmFormatInt16 = 3,
  pcmFormatInt32 = 4,
};

// "pcmFormatFloat32" ...
std::string_view toString(AudioCommonFormat format);

struct AudioFormat {
  double sampleRate = 0;
  std::uint32_t channelCount = 0;
  AudioCommonFormat commonFormat = AudioCommonFormat::pcmFormatFloat32;
  bool interleaved = false;
  // The channel layout ("mono", "stereo", ...): carried, never compared by
  // the capture code (see AudioFormatUtils::formatsMatch).
  std::string channelLayout;

  bool operator==(const AudioFormat&) const = default;

  // 32-bit float, non-interleaved mono at `rate`.
  static AudioFormat float32Mono(double rate);

  std::uint32_t bytesPerSample() const;
  // Bytes of one frame in one buffer of the buffer list: all channels when
  // interleaved, one otherwise. 0 for otherFormat.
  std::uint32_t bytesPerFrame() const;
  // Buffers in the buffer list: 1 when interleaved, one per channel
  // otherwise.
  std::uint32_t bufferCount() const;
  // A rate that is finite and positive, 1 to 64 channels, a known type.
  bool isValid() const;
};

// The packed description of a linear PCM stream, as a capture device
// reports its format.
struct AudioStreamDescription {
  static constexpr std::uint32_t kLinearPCM = 0x6c70636d;  // 'lpcm'
  static constexpr std::uint32_t kFlagFloat = 1;
  static constexpr std::uint32_t kFlagSignedInteger = 4;
  static constexpr std::uint32_t kFlagPacked = 8;
  static constexpr std::uint32_t kFlagNonInterleaved = 32;

  double sampleRate = 0;
  std::uint32_t formatID = kLinearPCM;
  std::uint32_t formatFlags = 0;
  std::uint32_t bytesPerPacket = 0;
  std::uint32_t framesPerPacket = 0;
  std::uint32_t bytesPerFrame = 0;
  std::uint32_t channelsPerFrame = 0;
  std::uint32_t bitsPerChannel = 0;
  std::uint32_t reserved = 0;

  // The description of a format (packed linear PCM).
  static AudioStreamDescription of(const AudioFormat& format);
};

}  // namespace plenum
