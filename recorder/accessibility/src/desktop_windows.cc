#include "desktop_windows.h"

#include "plenum/accessibility/ax_toolkit.h"

namespace plenum {

std::optional<std::vector<platform::ShareableWindow>> listWindows(AxToolkit& toolkit, WindowListOption option) {
  const auto& screens = toolkit.services().screens;
  if (!screens) return std::nullopt;
  auto content = screens->shareableContent();
  if (!content.ok()) return std::nullopt;
  std::vector<platform::ShareableWindow> windows;
  for (auto& window : content->windows) {
    if (option != WindowListOption::all && !window.onScreen) continue;
    windows.push_back(std::move(window));
  }
  return windows;
}

std::vector<platform::AXRect> displayFrames(AxToolkit& toolkit) {
  std::vector<platform::AXRect> frames;
  const auto& screens = toolkit.services().screens;
  if (!screens) return frames;
  auto content = screens->shareableContent();
  if (!content.ok()) return frames;
  for (const auto& display : content->displays) {
    frames.push_back({{display.frame.x, display.frame.y}, {display.frame.width, display.frame.height}});
  }
  return frames;
}

bool pointOnAnyScreen(const std::vector<platform::AXRect>& screens, platform::AXPoint point) {
  for (const auto& s : screens) {
    if (point.x >= s.origin.x && point.y >= s.origin.y && point.x < s.origin.x + s.size.width &&
        point.y < s.origin.y + s.size.height) {
      return true;
    }
  }
  return false;
}

bool rectIntersectsAnyScreen(const std::vector<platform::AXRect>& screens, const platform::AXRect& rect) {
  if (rect.size.width <= 0 || rect.size.height <= 0) return false;
  for (const auto& s : screens) {
    if (rect.origin.x < s.origin.x + s.size.width && s.origin.x < rect.origin.x + rect.size.width &&
        rect.origin.y < s.origin.y + s.size.height && s.origin.y < rect.origin.y + rect.size.height) {
      return true;
    }
  }
  return false;
}

}  // namespace plenum
