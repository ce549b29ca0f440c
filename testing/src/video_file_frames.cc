#include "testing/video_file_frames.h"

#include "gst_decoder.h"

namespace qmtest {

namespace {

// Frames are scaled to this square; its middle pixel is the centre's colour.
constexpr int kSide = 9;

}  // namespace

base::Result<std::vector<VideoFrameColour>> decodeVideoCentres(const std::filesystem::path& path) {
  const std::string side = std::to_string(kSide);
  auto bytes = decodeWithGstreamer(
      path, {"videoconvert", "!", "videoscale", "!", "video/x-raw,format=RGB,width=" + side + ",height=" + side});
  if (!bytes) return base::failure(bytes.error());
  // RGB rows of 9 pixels are 27 bytes, padded to 28.
  constexpr std::size_t kStride = (kSide * 3 + 3) / 4 * 4;
  constexpr std::size_t kFrameSize = kStride * kSide;
  constexpr std::size_t kCentre = kStride * (kSide / 2) + (kSide / 2) * 3;
  std::vector<VideoFrameColour> centres;
  for (std::size_t at = 0; at + kFrameSize <= bytes->size(); at += kFrameSize) {
    const auto* pixel = reinterpret_cast<const std::uint8_t*>(bytes->data() + at + kCentre);
    centres.push_back({pixel[0], pixel[1], pixel[2]});
  }
  return centres;
}

}  // namespace qmtest
