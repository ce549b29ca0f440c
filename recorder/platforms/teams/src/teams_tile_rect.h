#pragma once
// Teams' tiles of the mixed video are sent in single precision: the shared
// tile rectangle with each number rounded to a float.

#include <optional>

#include "plenum/frame/tile_rect.h"

namespace plenum {

inline std::optional<MixedVideoRect> singlePrecisionTileRect(AXUIWrapper& element, AXUIWrapper& window,
                                                             std::int32_t id, bool screen,
                                                             std::optional<float> inset = std::nullopt) {
  auto rect = tileRect(element, window, id, screen, inset);
  if (rect) {
    for (double* number : {&rect->x, &rect->y, &rect->width, &rect->height, &rect->ar}) {
      *number = static_cast<float>(*number);
    }
  }
  return rect;
}

}  // namespace plenum
