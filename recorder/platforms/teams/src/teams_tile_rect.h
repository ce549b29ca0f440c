#pragma once
// Where an element lies in the window being recorded, as a tile of the mixed
// video: its frame (inset on every side) as fractions of the window's, and
// the window's aspect ratio, all in single precision as the tiles are sent.

#include <optional>

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/core/mixed_video_rect.h"

namespace plenum {

// None when either frame is missing or the window has no size.
inline std::optional<MixedVideoRect> tileRect(AXUIWrapper& element, AXUIWrapper& window, std::optional<float> inset,
                                              std::int32_t id, bool screen) {
  auto relative = element.getProportionalFrameRelativeTo(window, inset, 0);
  auto frame = window.frame();
  if (!relative || !frame || frame->size.height == 0) return std::nullopt;
  MixedVideoRect rect;
  rect.id = id;
  rect.screen = screen;
  rect.x = static_cast<float>(relative->origin.x);
  rect.y = static_cast<float>(relative->origin.y);
  rect.width = static_cast<float>(relative->size.width);
  rect.height = static_cast<float>(relative->size.height);
  rect.ar = static_cast<float>(frame->size.width / frame->size.height);
  return rect;
}

}  // namespace plenum
