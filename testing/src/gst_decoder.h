#pragma once
// Runs GStreamer's command-line player (gst-launch-1.0, from
// gstreamer1.0-tools) over a media file in a child process bounded in time:
// the file, decodebin, then `elements` (in gst-launch's syntax, ending in a
// sink).

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace qmtest {

// What the pipeline wrote to standard output.
base::Result<std::string> runGstreamerOnFile(const std::filesystem::path& path,
                                             const std::vector<std::string>& elements);

// The raw output of `convert` (the elements and caps that shape it),
// written to standard output.
base::Result<std::string> decodeWithGstreamer(const std::filesystem::path& path, const std::vector<std::string>& convert);

}  // namespace qmtest
