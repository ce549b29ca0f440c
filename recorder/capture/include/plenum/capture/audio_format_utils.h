#pragma once
// Format comparisons and the format texts of the capture checks and log
// lines.

#include <string>

#include "plenum/capture/audio_format.h"

namespace plenum::AudioFormatUtils {

// Rate, channel count, sample type and interleaving all equal (the channel
// layout does not count).
bool formatsMatch(const AudioFormat& a, const AudioFormat& b);

// Every field but the reserved one equal.
bool descriptionsEqual(const AudioStreamDescription& a, const AudioStreamDescription& b);

// "sampleRate=48000.0, channels=1, commonFormat=pcmFormatFloat32, interleaved=false"
std::string describeFormat(const AudioFormat& format);

// "sampleRate=48000.0, formatID=1819304813, flags=41, bytesPerPacket=4,
// framesPerPacket=1, bytesPerFrame=4, channels=1, bitsPerChannel=32"
std::string describeStreamDescription(const AudioStreamDescription& description);

}  // namespace plenum::AudioFormatUtils
