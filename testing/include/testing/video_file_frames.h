#pragma once
// The frames of a video file, scaled down to a few pixels and read as RGB,
// decoded by GStreamer's command-line player in a child process bounded in
// time. For tests that check what a recording shows.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.h"

namespace qmtest {

struct VideoFrameColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// Each frame's colour at its centre, in order.
base::Result<std::vector<VideoFrameColour>> decodeVideoCentres(const std::filesystem::path& path);

}  // namespace qmtest
