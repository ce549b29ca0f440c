#include "plenum/zoom/zoom_window_scan.h"

#include <algorithm>

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/frame/tile_rect.h"

namespace plenum {
namespace {

constexpr double kToolbarBand = 0.85;  // the toolbar lies in the lowest 15 %

bool isSecondary(const ZoomWindow& window) { return window.kind != ZoomWindow::Kind::main; }

// A remote share's view in `window`, as a screen rectangle proportional to
// the window; none when the view, its frame or the window's is missing.
std::optional<MixedVideoRect> shareIn(AXUIWrapper& window, ZoomMeetingScraper& scraper) {
  auto view = scraper.findScreenShareEl(window);
  if (!view) return std::nullopt;
  return tileRect(*view, window, /*id=*/0, /*screen=*/true);
}

}  // namespace

bool hasMainAndSecondaryWindows(const std::vector<ZoomWindow>& windows) {
  const bool main = std::any_of(windows.begin(), windows.end(), [](const ZoomWindow& w) { return !isSecondary(w); });
  return main && std::any_of(windows.begin(), windows.end(), isSecondary);
}

std::vector<ZoomWindow> windowsToCapture(const std::vector<ZoomWindow>& windows) {
  if (!hasMainAndSecondaryWindows(windows)) return windows;
  std::vector<ZoomWindow> secondary;
  std::copy_if(windows.begin(), windows.end(), std::back_inserter(secondary), isSecondary);
  return secondary;
}

std::optional<double> toolbarTopFraction(AXUIWrapper& window) {
  const auto frame = window.frame();
  if (!frame || !(frame->size.height > 0)) return std::nullopt;
  const auto children = window.children();
  if (!children) return std::nullopt;
  const double band = frame->origin.y + kToolbarBand * frame->size.height;
  std::optional<double> top;
  for (const auto& child : *children) {
    if (!child || child->role() != "AXButton") continue;
    const auto button = child->frame();
    if (!button || button->origin.y < band) continue;
    top = top ? std::min(*top, button->origin.y) : button->origin.y;
  }
  if (!top) return std::nullopt;
  return (*top - frame->origin.y) / frame->size.height;
}

std::vector<ZoomWindowScan> scanZoomWindows(const std::vector<ZoomWindow>& windows, ZoomMeetingScraper& scraper) {
  const auto captured = windowsToCapture(windows);
  const bool both = hasMainAndSecondaryWindows(windows);
  std::vector<ZoomWindowScan> scans;
  for (const auto& window : windows) {
    ZoomWindowScan scan;
    if (!window.element) {
      scans.push_back(std::move(scan));
      continue;
    }
    AXUIWrapper& element = *window.element;
    scan.participants = scraper.scrapeJS(element);
    scan.minimized = element.isMinimized();
    scan.toolbarTop = toolbarTopFraction(element);
    scan.captured = std::find(captured.begin(), captured.end(), window) != captured.end();
    scan.share = shareIn(element, scraper);
    scan.mainBesideOthers = both && window.kind == ZoomWindow::Kind::main;
    scans.push_back(std::move(scan));
  }
  return scans;
}

}  // namespace plenum
