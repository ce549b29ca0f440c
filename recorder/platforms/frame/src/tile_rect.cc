#include "plenum/frame/tile_rect.h"

#include "plenum/accessibility/ax_ui_wrapper.h"

namespace plenum {

std::optional<MixedVideoRect> tileRect(const platform::AXRect& tile, const platform::AXRect& window, std::int32_t id,
                                       bool screen) {
  const double width = window.size.width;
  const double height = window.size.height;
  if (!(width > 0) || !(height > 0)) return std::nullopt;
  return MixedVideoRect{id,
                        screen,
                        (tile.origin.x - window.origin.x) / width,
                        (tile.origin.y - window.origin.y) / height,
                        tile.size.width / width,
                        tile.size.height / height,
                        width / height};
}

std::optional<MixedVideoRect> tileRect(AXUIWrapper& tile, AXUIWrapper& window, std::int32_t id, bool screen,
                                       std::optional<float> inset) {
  const auto relative = tile.getFrameRelativeTo(window, inset, 0);
  const auto frame = window.frame();
  if (!relative || !frame) return std::nullopt;
  return tileRect(*relative, platform::AXRect{{0, 0}, frame->size}, id, screen);
}

}  // namespace plenum
