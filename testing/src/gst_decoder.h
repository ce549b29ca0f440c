#pragma once
// Decodes a media file with GStreamer's command-line player (gst-launch-1.0,
// from gstreamer1.0-tools) in a child process bounded in time: the file,
// decodebin, then `convert` (the elements and caps that shape the raw
// output, in gst-launch's syntax), written to standard output.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace qmtest {

base::Result<std::string> decodeWithGstreamer(const std::filesystem::path& path, const std::vector<std::string>& convert);

}  // namespace qmtest
