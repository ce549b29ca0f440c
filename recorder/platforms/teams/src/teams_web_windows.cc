#include "plenum/teams/teams_web_windows.h"

#include <regex>
#include <string_view>

#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/teams/teams_top_level_scraper.h"

namespace plenum {
namespace {

bool dropSuffix(std::string& text, std::string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  text.resize(text.size() - suffix.size());
  return true;
}

std::string trimmed(const std::string& text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

class AccessibilityTeamsWebWindows final : public TeamsWebWindowSource {
 public:
  explicit AccessibilityTeamsWebWindows(std::shared_ptr<AxToolkit> toolkit)
      : toolkit_(std::move(toolkit)), scraper_(*toolkit_) {}

  TeamsWebScan scan(int pid) override {
    TeamsWebScan scan;
    const auto found = scraper_.getTeamsWebMeetingWindows(pid);
    const auto selected = TeamsTopLevelScraper::findTeamsWebWindowBySelectedTab(toolkit_->scraping(), pid);
    for (const auto& window : found) {
      if (selected && selected->window && !scan.selected && window->isEqual(*selected->window)) {
        scan.selected = scan.windows.size();
      }
      scan.windows.push_back({window, window->title(), window->getCGWindowId()});
    }
    return scan;
  }

 private:
  const std::shared_ptr<AxToolkit> toolkit_;
  TeamsTopLevelScraper scraper_;
};

}  // namespace

std::shared_ptr<TeamsWebWindowSource> makeAccessibilityTeamsWebWindows(std::shared_ptr<AxToolkit> toolkit) {
  return std::make_shared<AccessibilityTeamsWebWindows>(std::move(toolkit));
}

std::optional<std::string> teamsWebMeetingTitle(const std::optional<std::string>& windowTitle,
                                                const std::string& applicationTitle) {
  if (!windowTitle) return std::nullopt;
  std::string title = *windowTitle;
  if (const auto bar = title.find("| Microsoft Teams"); bar != std::string::npos) title.resize(bar);
  dropSuffix(title, " - " + applicationTitle);
  dropSuffix(title, " | " + applicationTitle);
  dropSuffix(title, " - Microsoft Teams");
  dropSuffix(title, " | Microsoft Teams");
  static const std::regex kSectionPrefix(R"(^\s*(\(\d+\)\s*)?[^|]+\|\s*)");
  std::smatch prefix;
  if (std::regex_search(title, prefix, kSectionPrefix)) title = prefix.suffix().str();
  return trimmed(title);
}

std::vector<std::string> teamsWebWindowIds(const std::vector<TeamsWebWindow>& windows) {
  std::vector<std::string> ids;
  for (const auto& window : windows) {
    if (window.windowId) ids.push_back(std::to_string(*window.windowId));
  }
  return ids;
}

}  // namespace plenum
