#include "plenum/frame/held_video_frame.h"

#include <cstring>
#include <limits>
#include <string>

namespace plenum {
namespace {

constexpr std::uint8_t kFullRangeLumaBlack = 0;
constexpr std::uint8_t kNeutralChroma = 128;

base::Failure<base::Error> unusable(const std::string& message) { return base::failure("video.blackFrame", message); }

// Bytes of `rows` rows of `bytesPerRow`, if that fits in memory sizes.
std::optional<std::uint64_t> planeBytes(std::uint64_t bytesPerRow, std::uint64_t rows) {
  if (rows != 0 && bytesPerRow > std::numeric_limits<std::size_t>::max() / rows) return std::nullopt;
  return bytesPerRow * rows;
}

}  // namespace

std::optional<VideoFrame> videoFrameOf(const platform::PixelBuffer& picture) {
  if (picture.width() < 1 || picture.height() < 1 || !picture.data() ||
      picture.bytesPerRow() / 4 < picture.width()) {
    return std::nullopt;
  }
  const auto height = static_cast<std::uint64_t>(picture.height());
  const auto bytesPerRow = static_cast<std::uint64_t>(picture.bytesPerRow());
  return VideoFrame{static_cast<std::uint64_t>(picture.width()), height, bytesPerRow, PixelFormat::bgra,
                    picture.data(), bytesPerRow * height, 0};
}

std::optional<HeldVideoFrame> HeldVideoFrame::of(std::shared_ptr<const platform::PixelBuffer> picture) {
  if (!picture) return std::nullopt;
  auto view = videoFrameOf(*picture);
  if (!view) return std::nullopt;
  return HeldVideoFrame{*view, std::move(picture)};
}

base::Result<HeldVideoFrame> HeldVideoFrame::black() const {
  if (view.width == 0 || view.height == 0 || view.bytesPerRow == 0) {
    return unusable("empty frame (" + std::to_string(view.width) + "x" + std::to_string(view.height) + ")");
  }
  const auto luma = planeBytes(view.bytesPerRow, view.height);
  if (!luma) return unusable("frame too large");
  std::uint64_t size = *luma;
  std::uint8_t fill = 0;
  std::uint64_t chroma = 0;
  switch (view.format) {
    case PixelFormat::bgra:
      break;
    case PixelFormat::yuv420BiPlanarFullRange: {
      // The interleaved chroma plane follows the luma: one row of pairs for
      // every two rows of pixels.
      const auto bytes = planeBytes(view.bytesPerRow, (view.height + 1) / 2);
      if (!bytes || *bytes > std::numeric_limits<std::size_t>::max() - size) return unusable("frame too large");
      chroma = *bytes;
      size += chroma;
      fill = kFullRangeLumaBlack;
      break;
    }
    case PixelFormat::other:
      return unusable("no black is known for this pixel format");
  }
  // A source that reports more bytes than its planes keeps its size.
  if (view.dataSize > size) size = view.dataSize;
  auto pixels = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[size]);
  std::memset(pixels.get(), fill, size);
  if (chroma > 0) std::memset(pixels.get() + *luma, kNeutralChroma, chroma);
  VideoFrame black = view;
  black.baseAddress = pixels.get();
  black.dataSize = size;
  return HeldVideoFrame{black, std::move(pixels)};
}

}  // namespace plenum
