#include "plenum/screenshare/arc_tab_border_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace plenum {

namespace {

// The integer part, held within the int range (a non-finite value gives 0).
long long integerPart(double value) {
  if (!std::isfinite(value)) return 0;
  constexpr double kLimit = static_cast<double>(std::numeric_limits<int>::max());
  return static_cast<long long>(std::clamp(value, -kLimit, kLimit));
}

}  // namespace

double ArcTabBorderDetector::EdgeScores::best() const { return std::max({top, bottom, left, right}); }

bool ArcTabBorderDetector::isBorderColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return red >= 245 && std::abs(static_cast<int>(green) - 204) <= 10 && blue < 12;
}

ArcTabBorderDetector::EdgeScores ArcTabBorderDetector::scoreEdges(const std::uint8_t* bytes, int bytesPerPixel,
                                                                  std::size_t bytesPerRow, int width, int height,
                                                                  int strip, const platform::ScreenRect& rect) {
  if (!bytes || bytesPerPixel < 3 || width <= 0 || height <= 0 || strip < 1 ||
      bytesPerRow < static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel)) {
    return {};
  }
  const long long x0 = std::max(0LL, integerPart(rect.x));
  const long long x1 = std::min(static_cast<long long>(width) - 1, integerPart(rect.x + rect.width));
  const long long y0 = std::max(0LL, integerPart(rect.y));
  const long long y1 = std::min(static_cast<long long>(height) - 1, integerPart(rect.y + rect.height));
  if (x1 - x0 < 10 || y1 - y0 < 10) return {};

  auto border = [&](long long x, long long y) {
    const std::uint8_t* pixel =
        bytes + static_cast<std::size_t>(y) * bytesPerRow + static_cast<std::size_t>(x) * bytesPerPixel;
    return isBorderColour(pixel[2], pixel[1], pixel[0]);
  };
  // Share of the lines across [from, to] with a border pixel in the strip
  // [stripFrom, stripTo]; columns when `columns`, rows otherwise.
  auto score = [&](long long from, long long to, long long stripFrom, long long stripTo, bool columns) {
    long long hits = 0;
    for (long long line = from; line <= to; ++line) {
      for (long long across = stripFrom; across <= stripTo; ++across) {
        if (columns ? border(line, across) : border(across, line)) {
          ++hits;
          break;
        }
      }
    }
    return static_cast<double>(hits) / static_cast<double>(to - from + 1);
  };
  EdgeScores scores;
  scores.top = score(x0, x1, y0, std::min(y0 + strip - 1, y1), true);
  scores.bottom = score(x0, x1, std::max(y0, y1 - strip + 1), y1, true);
  scores.left = score(y0, y1, x0, std::min(x0 + strip - 1, x1), false);
  scores.right = score(y0, y1, std::max(x0, x1 - strip + 1), x1, false);
  return scores;
}

ArcTabBorderDetector::EdgeScores ArcTabBorderDetector::scoreSplitGroup(const platform::PixelBuffer& image,
                                                                       const platform::ScreenRect& windowFrame,
                                                                       const platform::ScreenRect& groupFrame) {
  const double sx = image.width() / windowFrame.width;
  const double sy = image.height() / windowFrame.height;
  if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= 0 || sy <= 0) return {};
  const int strip = static_cast<int>(std::max(1.0, std::min(4.0 * std::min(sx, sy), 1024.0)));
  const platform::ScreenRect pixels{(groupFrame.x - windowFrame.x) * sx, (groupFrame.y - windowFrame.y) * sy,
                                    groupFrame.width * sx, groupFrame.height * sy};
  return scoreEdges(image.data(), 4, static_cast<std::size_t>(image.bytesPerRow()), image.width(), image.height(),
                    strip, pixels);
}

}  // namespace plenum
