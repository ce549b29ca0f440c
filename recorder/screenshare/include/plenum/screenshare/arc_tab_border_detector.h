#pragma once
// ArcTabBorderDetector: the scoring that finds a shared browser tab by the
// orange-yellow border the browser draws around the shared tab's view.
// Thin strips along the four edges of a rectangle of a BGRA picture are
// tested for the border colour; an edge scores the share of its lines
// (columns for the top and bottom edges, rows for the left and right ones)
// that hold at least one border pixel. A split group matches when its best
// edge scores at least kMatchScore.
//
// Only the pure scoring lives here: the browser that draws this border does
// not exist on this desktop, so nothing searches its windows. Stateless;
// thread-safe.

#include <cstddef>
#include <cstdint>

#include "platform/screen_capture.h"

namespace plenum {

class ArcTabBorderDetector {
 public:
  struct EdgeScores {
    double top = 0;
    double bottom = 0;
    double left = 0;
    double right = 0;
    double best() const;
    bool operator==(const EdgeScores&) const = default;
  };

  static constexpr double kMatchScore = 0.9;
  // Split groups smaller than this (points, either side) are not scored.
  static constexpr double kMinimumGroupSide = 200;

  // Red at least 245, green within 10 of 204, blue below 12.
  static bool isBorderColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

  // Scores the edges of `rect` (image pixels) in a picture of `width` x
  // `height` pixels, `bytesPerPixel` bytes each in blue, green, red(, alpha)
  // order, rows `bytesPerRow` bytes apart, with strips `strip` pixels wide.
  // The rectangle is clipped to the picture; one narrower or lower than 11
  // pixels after clipping, a picture whose rows cannot hold its pixels, or
  // no pixels at all, score 0 everywhere.
  static EdgeScores scoreEdges(const std::uint8_t* bytes, int bytesPerPixel, std::size_t bytesPerRow, int width,
                               int height, int strip, const platform::ScreenRect& rect);

  // Scores a split group (screen points) in a picture of its window (frame
  // in screen points): the group is placed in the picture's pixels and the
  // strip is four points wide at the picture's scale (at least one pixel).
  // A window frame of no width or height scores 0 everywhere.
  static EdgeScores scoreSplitGroup(const platform::PixelBuffer& image, const platform::ScreenRect& windowFrame,
                                    const platform::ScreenRect& groupFrame);
};

}  // namespace plenum
