// Black frames in each pixel format: black to the eye (zeroed 4:2:0 chroma
// would be green), the source's size and layout, and never a frame for a
// format whose black is unknown.
#include "plenum/frame/held_video_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace plenum {
namespace {

bool allBytes(const std::uint8_t* from, std::uint64_t count, std::uint8_t value) {
  return std::all_of(from, from + count, [value](std::uint8_t byte) { return byte == value; });
}

TEST(HeldVideoFrameTest, BlackInEachPixelFormat) {
  std::vector<std::uint8_t> grey(64 * 5 + 64 * 3, 0x80);
  const struct {
    const char* name;
    VideoFrame like;
    std::uint64_t lumaBytes;
    std::uint64_t chromaBytes;  // of the value 128, right after the luma
  } cases[] = {
      {"bgra", {3, 5, 16, PixelFormat::bgra, grey.data(), 16 * 5, 0}, 16 * 5, 0},
      {"bgra with row padding and a larger block", {3, 5, 64, PixelFormat::bgra, grey.data(), 64 * 6, 0}, 64 * 6, 0},
      {"4:2:0 full range, odd height", {3, 5, 64, PixelFormat::yuv420BiPlanarFullRange, grey.data(), 0, 0}, 64 * 5,
       64 * 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HeldVideoFrame source{c.like, nullptr};
    auto black = source.black();
    ASSERT_TRUE(black.ok()) << black.error().message;
    const VideoFrame& out = black->view;
    EXPECT_EQ(out.width, c.like.width);
    EXPECT_EQ(out.height, c.like.height);
    EXPECT_EQ(out.bytesPerRow, c.like.bytesPerRow);
    EXPECT_EQ(out.format, c.like.format);
    EXPECT_EQ(out.dataSize, c.lumaBytes + c.chromaBytes);
    EXPECT_NE(out.baseAddress, c.like.baseAddress);
    EXPECT_TRUE(allBytes(out.baseAddress, c.lumaBytes, 0));
    EXPECT_TRUE(allBytes(out.baseAddress + c.lumaBytes, c.chromaBytes, 128));
  }
  EXPECT_TRUE(std::all_of(grey.begin(), grey.end(), [](std::uint8_t b) { return b == 0x80; })) << "source untouched";
}

TEST(HeldVideoFrameTest, NoBlackForAnUnknownFormatOrAnEmptyFrame) {
  std::vector<std::uint8_t> pixels(64, 1);
  for (const VideoFrame& like : {VideoFrame{2, 2, 8, PixelFormat::other, pixels.data(), 16, 0},
                                 VideoFrame{0, 2, 8, PixelFormat::bgra, pixels.data(), 16, 0},
                                 VideoFrame{2, 2, 0, PixelFormat::bgra, pixels.data(), 0, 0}}) {
    EXPECT_FALSE((HeldVideoFrame{like, nullptr}.black().ok()));
  }
}

TEST(HeldVideoFrameTest, ACapturedPictureIsHeldNotCopied) {
  auto picture = std::make_shared<const platform::PixelBuffer>(3, 2);
  auto held = HeldVideoFrame::of(picture);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->view.baseAddress, picture->data());
  EXPECT_EQ(held->view.dataSize, static_cast<std::uint64_t>(picture->bytesPerRow()) * 2);
  EXPECT_EQ(picture.use_count(), 2);
  std::uint8_t narrow[8] = {};
  EXPECT_FALSE(HeldVideoFrame::of(std::make_shared<const platform::PixelBuffer>(3, 2, 8, narrow, nullptr)));
}

}  // namespace
}  // namespace plenum
