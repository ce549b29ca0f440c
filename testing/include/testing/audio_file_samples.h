#pragma once
// Audio files through GStreamer's command-line player (gst-launch-1.0, from
// gstreamer1.0-tools) in a child process bounded in time: what a recording
// holds, for tests that check it, and recordings made as the product makes
// them, for tests that read them.

#include <filesystem>
#include <vector>

#include "base/result.h"

namespace qmtest {

// The audio of a media file as 48 kHz mono float samples.
base::Result<std::vector<float>> decodeAudioFile(const std::filesystem::path& path);

// Encodes a sound file as the product's recorder encodes the microphone:
// 16 kHz mono AAC at 24 kbit/s (avenc_aac) in an MPEG-4 file (mp4mux),
// written to `m4a`.
base::Status encodeAsRecording(const std::filesystem::path& source, const std::filesystem::path& m4a);

}  // namespace qmtest
