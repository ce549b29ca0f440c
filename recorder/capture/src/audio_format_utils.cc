#include "plenum/capture/audio_format_utils.h"

#include "plenum/utils/format.h"

namespace plenum::AudioFormatUtils {

bool formatsMatch(const AudioFormat& a, const AudioFormat& b) {
  return a.sampleRate == b.sampleRate && a.channelCount == b.channelCount && a.commonFormat == b.commonFormat &&
         a.interleaved == b.interleaved;
}

bool descriptionsEqual(const AudioStreamDescription& a, const AudioStreamDescription& b) {
  return a.sampleRate == b.sampleRate && a.formatID == b.formatID && a.formatFlags == b.formatFlags &&
         a.bytesPerPacket == b.bytesPerPacket && a.framesPerPacket == b.framesPerPacket &&
         a.bytesPerFrame == b.bytesPerFrame && a.channelsPerFrame == b.channelsPerFrame &&
         a.bitsPerChannel == b.bitsPerChannel;
}

std::string describeFormat(const AudioFormat& format) {
  return "sampleRate=" + formatDouble(format.sampleRate) + ", channels=" + std::to_string(format.channelCount) +
         ", commonFormat=" + std::string(toString(format.commonFormat)) +
         ", interleaved=" + (format.interleaved ? "true" : "false");
}

std::string describeStreamDescription(const AudioStreamDescription& d) {
  return "sampleRate=" + formatDouble(d.sampleRate) + ", formatID=" + std::to_string(d.formatID) +
         ", flags=" + std::to_string(d.formatFlags) + ", bytesPerPacket=" + std::to_string(d.bytesPerPacket) +
         ", framesPerPacket=" + std::to_string(d.framesPerPacket) + ", bytesPerFrame=" +
         std::to_string(d.bytesPerFrame) + ", channels=" + std::to_string(d.channelsPerFrame) +
         ", bitsPerChannel=" + std::to_string(d.bitsPerChannel);
}

}  // namespace plenum::AudioFormatUtils
