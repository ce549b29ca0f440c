#include "plenum/teams/teams_app_windows.h"

#include "platform/accessibility.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/teams/teams_top_level_scraper.h"

namespace plenum {
namespace {

using S = UiElementSelector;

constexpr std::string_view kCompactViewPrefix = "Meeting compact view | ";

class AccessibilityTeamsAppWindows final : public TeamsAppWindowSource {
 public:
  explicit AccessibilityTeamsAppWindows(std::shared_ptr<AxToolkit> toolkit)
      : toolkit_(std::move(toolkit)), scraper_(*toolkit_) {}

  std::vector<TeamsAppWindow> meetingWindows(int pid) override {
    std::vector<TeamsAppWindow> windows;
    for (const auto& window : scraper_.getTeamsMeetingWindows(pid)) {
      windows.push_back({window, window->title(), TeamsTopLevelScraper::getTeamsTitle(window), window->getCGWindowId()});
    }
    return windows;
  }

  std::vector<std::pair<std::string, std::string>> windowTitles() override {
    return TeamsTopLevelScraper::getAllWindowTitles(toolkit_->scraping());
  }

  TeamsPostCallCheck postCallCheck(int pid, const std::string& title) override {
    auto& scraping = toolkit_->scraping();
    const auto app = std::make_shared<AXUIWrapper>(toolkit_, toolkit_->services().accessibility->application(pid));
    const auto window = S::all({S::any({S::all({S::contains("AXTitle", title), S::contains("AXTitle", " | Microsoft Teams")}),
                                        S::eq("AXSubrole", "AXDialog")}),
                                S::eq("AXRole", "AXWindow")});
    TeamsPostCallCheck check;
    const auto matching = scraping.findElements(app, "TEAMS - post-call matching window check", window, 2);
    const auto children = app->children();
    check.accessible = children && !children->empty();
    check.matchingWindows = matching.size();
    if (check.accessible && !matching.empty()) {
      check.hangupButton =
          !scraping
               .findElements(app, "TEAMS - post-call hangup button check",
                             S::all({window, S::descendant(20, S::eq("AXDOMIdentifier", "hangup-button"))}), 2)
               .empty();
    }
    return check;
  }

 private:
  const std::shared_ptr<AxToolkit> toolkit_;
  TeamsTopLevelScraper scraper_;
};

}  // namespace

std::shared_ptr<TeamsAppWindowSource> makeAccessibilityTeamsAppWindows(std::shared_ptr<AxToolkit> toolkit) {
  return std::make_shared<AccessibilityTeamsAppWindows>(std::move(toolkit));
}

std::optional<std::string> compactViewTitle(const std::optional<std::string>& title) {
  if (!title || !title->starts_with(kCompactViewPrefix)) return title;
  return title->substr(kCompactViewPrefix.size());
}

}  // namespace plenum
