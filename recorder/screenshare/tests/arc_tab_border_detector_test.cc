// The shared-tab border scoring: the colour test, the edge scores with the
// match threshold, clipping, and a split group placed in a scaled picture.
#include "plenum/screenshare/arc_tab_border_detector.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace plenum {
namespace {

using D = ArcTabBorderDetector;
using platform::ScreenRect;

// A black BGRA picture that can be painted a pixel at a time.
struct Picture {
  Picture(int width, int height) : width(width), height(height), bytes(std::make_shared<std::vector<std::uint8_t>>(
                                                                       static_cast<std::size_t>(width) * height * 4)) {}
  void paint(int x, int y, std::uint8_t red = 255, std::uint8_t green = 204, std::uint8_t blue = 0) {
    auto* pixel = bytes->data() + (static_cast<std::size_t>(y) * width + x) * 4;
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
    pixel[3] = 255;
  }
  D::EdgeScores score(const ScreenRect& rect, int strip = 4) const {
    return D::scoreEdges(bytes->data(), 4, static_cast<std::size_t>(width) * 4, width, height, strip, rect);
  }
  platform::PixelBuffer buffer() const { return platform::PixelBuffer(width, height, width * 4, bytes->data(), bytes); }
  int width, height;
  std::shared_ptr<std::vector<std::uint8_t>> bytes;
};

TEST(ArcTabBorderDetector, TheBorderColourIsAnOrangeYellowWithinItsTolerances) {
  const std::tuple<int, int, int, bool> cases[] = {
      {255, 204, 0, true}, {245, 194, 11, true}, {255, 214, 0, true},
      {244, 204, 0, false}, {255, 215, 0, false}, {255, 204, 12, false}, {255, 193, 0, false},
  };
  for (const auto& [red, green, blue, border] : cases) {
    EXPECT_EQ(D::isBorderColour(red, green, blue), border) << red << "," << green << "," << blue;
  }
}

TEST(ArcTabBorderDetector, AnEdgeScoresTheShareOfItsLinesThatHoldTheBorder) {
  // One fully bordered edge suffices.
  Picture framed(100, 100);
  for (int x = 10; x <= 90; ++x) framed.paint(x, 12);
  auto scores = framed.score({10, 10, 80, 80});
  EXPECT_EQ(scores.top, 1.0);
  EXPECT_EQ(scores.bottom, 0.0);
  EXPECT_DOUBLE_EQ(scores.left, 1.0 / 81);  // only row 12 has a border pixel in the left strip
  EXPECT_GE(scores.best(), D::kMatchScore);
  // Outside the strip (row 14 is the fifth row): no hit.
  Picture deeper(100, 100);
  for (int x = 10; x <= 90; ++x) deeper.paint(x, 14);
  EXPECT_EQ(deeper.score({10, 10, 80, 80}).top, 0.0);

  // 89 of 100 columns do not match; 90 do. The bottom edge this time.
  for (const auto& [columns, matched] : {std::pair{89, false}, std::pair{90, true}}) {
    Picture picture(100, 100);
    for (int x = 0; x < columns; ++x) picture.paint(x, 98);
    auto edges = picture.score({0, 0, 99, 99});
    EXPECT_DOUBLE_EQ(edges.bottom, columns / 100.0);
    EXPECT_EQ(edges.best() >= D::kMatchScore, matched) << columns;
  }

  // Clipped to fewer than 11 pixels, beyond the picture, or rows too short
  // for the pixels: nothing.
  Picture full(100, 100);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) full.paint(x, y);
  }
  EXPECT_EQ(full.score({0, 0, 99, 99}).best(), 1.0);
  EXPECT_EQ(full.score({95, 0, 50, 99}), D::EdgeScores{});
  EXPECT_EQ(full.score({0, 0, 9.9, 99}), D::EdgeScores{});
  EXPECT_EQ(full.score({-500, -500, 100, 100}), D::EdgeScores{});
  EXPECT_EQ(D::scoreEdges(full.bytes->data(), 4, 100, 100, 100, 4, {0, 0, 99, 99}), D::EdgeScores{});
}

TEST(ArcTabBorderDetector, ASplitGroupIsPlacedInThePictureAtItsScale) {
  // A window of 100 x 100 points captured at 2 pixels a point: the group at
  // (110, 60) points lies at (20, 20) pixels and the strip is 8 pixels.
  const ScreenRect window{100, 50, 100, 100};
  const ScreenRect group{110, 60, 80, 80};
  Picture inStrip(200, 200);
  for (int x = 20; x <= 180; ++x) inStrip.paint(x, 27);
  EXPECT_EQ(D::scoreSplitGroup(inStrip.buffer(), window, group).top, 1.0);
  Picture pastStrip(200, 200);
  for (int x = 20; x <= 180; ++x) pastStrip.paint(x, 28);
  EXPECT_EQ(D::scoreSplitGroup(pastStrip.buffer(), window, group).top, 0.0);
  // A window frame without size gives no scale: no match, no failure.
  EXPECT_EQ(D::scoreSplitGroup(inStrip.buffer(), {100, 50, 0, 100}, group), D::EdgeScores{});
}

}  // namespace
}  // namespace plenum
