// A tile's place in its window as fractions of the window's frame.

#include "plenum/frame/tile_rect.h"

#include <gtest/gtest.h>

namespace plenum {
namespace {

TEST(TileRect, FractionsOfTheWindowWithItsAspectRatio) {
  const platform::AXRect window{{100, 50}, {800, 600}};
  EXPECT_EQ(tileRect({{100, 50}, {400, 300}}, window, 7, false),
            (MixedVideoRect{7, false, 0, 0, 0.5, 0.5, 800.0 / 600}));
  EXPECT_EQ(tileRect({{500, 350}, {400, 300}}, window, 0, true),
            (MixedVideoRect{0, true, 0.5, 0.5, 0.5, 0.5, 800.0 / 600}));
  EXPECT_EQ(tileRect({{0, 0}, {10, 10}}, {{0, 0}, {800, 0}}, 0, false), std::nullopt);
  EXPECT_EQ(tileRect({{0, 0}, {10, 10}}, {{0, 0}, {0, 600}}, 0, false), std::nullopt);
}

}  // namespace
}  // namespace plenum
