#pragma once
// The audio of a media file as 48 kHz mono float samples, decoded by
// GStreamer's command-line player (gst-launch-1.0, from gstreamer1.0-tools)
// in a child process bounded in time. For tests that check what a recording
// holds.

#include <filesystem>
#include <vector>

#include "base/result.h"

namespace qmtest {

base::Result<std::vector<float>> decodeAudioFile(const std::filesystem::path& path);

}  // namespace qmtest
