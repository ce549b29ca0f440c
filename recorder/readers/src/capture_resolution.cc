#include "plenum/readers/capture_resolution.h"

#include <array>
#include <utility>

namespace plenum {
namespace {

struct SizePair {
  OutputResolution standard;
  OutputResolution high;
};

constexpr std::array<SizePair, 2> kSizes = {{
    {{1280, 720}, {1920, 1080}},  // 16:9
    {{1280, 544}, {1920, 816}},   // about 2.35:1
}};

}  // namespace

OutputResolution selectOutputResolution(bool highResolution, double width, double height) {
  const bool ultraWide = width > 0 && height > 0 && width / height > 2.0;
  const auto& entry = kSizes[ultraWide ? 1 : 0];
  return highResolution ? entry.high : entry.standard;
}

}  // namespace plenum
