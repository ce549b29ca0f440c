#pragma once
// The output sizes of captured video: meeting windows and shared screens are
// scaled to one of four fixed sizes, chosen by the source's shape and a
// high-resolution flag. Pure; thread-safe.

namespace plenum {

struct OutputResolution {
  int width = 0;
  int height = 0;
  bool operator==(const OutputResolution&) const = default;
};

// Sources more than twice as wide as high get the ultra-wide size
// (1280 x 544, high resolution 1920 x 816); every other source, and one
// without a positive width and height (NaN included), the 16:9 size
// (1280 x 720, high resolution 1920 x 1080).
OutputResolution selectOutputResolution(bool highResolution, double width, double height);

// Kept for callers that construct one; it has no state.
class ScreenHelper {
 public:
  ScreenHelper() = default;
};

}  // namespace plenum
