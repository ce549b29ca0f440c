#include "plenum/capture/audio_format.h"

#include <cmath>

namespace plenum {

std::string_view toString(AudioCommonFormat format) {
  switch (format) {
    case AudioCommonFormat::otherFormat: return "otherFormat";
    case AudioCommonFormat::pcmFormatFloat32: return "pcmFormatFloat32";
    case AudioCommonFormat::pcmFormatFloat64: return "pcmFormatFloat64";
    case AudioCommonFormat::pcmFormatInt16: return "pcmFormatInt16";
    case AudioCommonFormat::pcmFormatInt32: return "pcmFormatInt32";
  }
  return "otherFormat";
}

AudioFormat AudioFormat::float32Mono(double rate) {
  return AudioFormat{rate, 1, AudioCommonFormat::pcmFormatFloat32, false, "mono"};
}

std::uint32_t AudioFormat::bytesPerSample() const {
  switch (commonFormat) {
    case AudioCommonFormat::pcmFormatFloat32:
    case AudioCommonFormat::pcmFormatInt32: return 4;
    case AudioCommonFormat::pcmFormatFloat64: return 8;
    case AudioCommonFormat::pcmFormatInt16: return 2;
    case AudioCommonFormat::otherFormat: return 0;
  }
  return 0;
}

std::uint32_t AudioFormat::bytesPerFrame() const {
  return interleaved ? bytesPerSample() * channelCount : bytesPerSample();
}

std::uint32_t AudioFormat::bufferCount() const { return interleaved ? 1 : channelCount; }

bool AudioFormat::isValid() const {
  return std::isfinite(sampleRate) && sampleRate > 0 && channelCount >= 1 && channelCount <= 64 &&
         bytesPerSample() > 0;
}

AudioStreamDescription AudioStreamDescription::of(const AudioFormat& format) {
  AudioStreamDescription description;
  description.sampleRate = format.sampleRate;
  description.formatID = kLinearPCM;
  const bool isFloat = format.commonFormat == AudioCommonFormat::pcmFormatFloat32 ||
                       format.commonFormat == AudioCommonFormat::pcmFormatFloat64;
  description.formatFlags = (isFloat ? kFlagFloat : kFlagSignedInteger) | kFlagPacked |
                            (format.interleaved ? 0 : kFlagNonInterleaved);
  description.bytesPerFrame = format.bytesPerFrame();
  description.bytesPerPacket = description.bytesPerFrame;
  description.framesPerPacket = 1;
  description.channelsPerFrame = format.channelCount;
  description.bitsPerChannel = format.bytesPerSample() * 8;
  return description;
}

}  // namespace plenum
