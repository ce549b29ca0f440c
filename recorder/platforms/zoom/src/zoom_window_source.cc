#include "plenum/zoom/zoom_window_source.h"

#include "base/text.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/localization_strings.h"

namespace plenum {
namespace {

class AccessibilityZoomWindows final : public ZoomWindowSource {
 public:
  AccessibilityZoomWindows(std::shared_ptr<AxToolkit> toolkit, PlenumLogger logger)
      : toolkit_(toolkit), scraper_(std::move(toolkit), std::move(logger)) {}

  ZoomPassWindows meetingWindows(int pid) override {
    ZoomPassWindows found;
    auto add = [&](ZoomWindow::Kind kind, const std::shared_ptr<AXUIWrapper>& element) {
      found.windows.push_back({kind, element});
      if (auto id = element->getCGWindowId()) found.windowIds.push_back(std::to_string(*id));
    };
    const auto general = scraper_.getZoomGeneralWindows(pid);
    if (!general.empty()) add(ZoomWindow::Kind::main, general.front());
    for (const auto& window : scraper_.getZoomFloatingWindows(pid)) add(ZoomWindow::Kind::floating, window);
    for (const auto& window : scraper_.getZoomSystemDialogWindows(pid)) add(ZoomWindow::Kind::systemDialog, window);
    return found;
  }

  bool meetingTitleInWindowList() override {
    for (const auto& [title, owner] : toolkit_->scraping().getAllWindowTitles()) {
      if (base::text::asciiLower(owner) == ZoomTopLevelScraper::kProcessName &&
          LocalizationStrings::startsWith(title, LocalizationStrings::zoomMeetingWindow())) {
        return true;
      }
    }
    return false;
  }

 private:
  const std::shared_ptr<AxToolkit> toolkit_;
  ZoomTopLevelScraper scraper_;
};

}  // namespace

std::shared_ptr<ZoomWindowSource> makeAccessibilityZoomWindows(std::shared_ptr<AxToolkit> toolkit,
                                                               PlenumLogger logger) {
  return std::make_shared<AccessibilityZoomWindows>(std::move(toolkit), std::move(logger));
}

}  // namespace plenum
