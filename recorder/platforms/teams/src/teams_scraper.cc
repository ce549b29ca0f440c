#include "plenum/teams/teams_scraper.h"

#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/teams/teams_participant_names.h"
#include "plenum/teams/teams_top_level_scraper.h"
#include "teams_tile_rect.h"

namespace plenum {

namespace {

using S = UiElementSelector;

const S& sharingIndicator() {
  static const S selector = S::eq("AXTitle", "Sharing Indicator");
  return selector;
}

}  // namespace

TeamsScraper::TeamsScraper(std::shared_ptr<AxToolkit> toolkit, TeamsIdSource ids)
    : toolkit_(std::move(toolkit)),
      scraping_(toolkit_->scraping()),
      ids_(std::move(ids)),
      logger_(toolkit_->services().log, std::string(kPlenumSubsystem), "TeamsScraper"),
      texts_(PlenumLogger(toolkit_->services().log, std::string(kPlenumSubsystem), "LocalizationUtils")) {}

TeamsScrapesMaker TeamsScraper::maker(std::shared_ptr<AxToolkit> toolkit) {
  return [toolkit = std::move(toolkit)](TeamsIdSource ids, const PlenumLogger&) -> std::shared_ptr<TeamsCallScrapes> {
    return std::make_shared<TeamsScraper>(toolkit, std::move(ids));
  };
}

bool TeamsScraper::isWindowCompact(const Element& root) {
  auto title = texts_.text("calling_call_monitor_window_title");
  if (!title) return false;
  return scraping_.findElement(root, "TEAMS - isWindowCompact", S::i18nTemplate("AXTitle", *title), 3) != nullptr;
}

bool TeamsScraper::isScreensharingLocally(const Element& root, bool includeModuleHost) {
  if (!scraping_.findElements(root, "TEAMS - getSharingIndicatorWindows", sharingIndicator(), 2).empty()) return true;
  return includeModuleHost && !scraping_
                                   .findElementsByProcessName("Microsoft Teams ModuleHost",
                                                              "TEAMS - getModuleHostSharingIndicatorWindows",
                                                              sharingIndicator(), 2)
                                   .empty();
}

TeamsScraper::Elements TeamsScraper::getFullScreenShareWindows(const Element& root,
                                                               bool includeModuleHost) {
  auto windows = scraping_.findElements(root, "TEAMS - getSharingIndicatorWindows", sharingIndicator(), 2);
  if (includeModuleHost) {
    auto hosted = scraping_.findElementsByProcessName(
        "Microsoft Teams ModuleHost", "TEAMS - getModuleHostSharingIndicatorWindows", sharingIndicator(), 2);
    windows.insert(windows.end(), hosted.begin(), hosted.end());
  }
  return windows;
}

bool TeamsScraper::isShareContentButtonScrapable(const Element& root) {
  static const S selector = [] {
    std::vector<S> named;
    for (const char* attribute : {"AXDescription", "AXTitle", "AXLabel"}) {
      named.push_back(S::eq(attribute, "Share content"));
      named.push_back(S::contains(attribute, "Share content"));
    }
    return S::all({S::eq("AXRole", "AXButton"), S::any(std::move(named))});
  }();
  return scraping_.findElement(root, "TEAMS - isShareContentButtonScrapable", selector, 30) != nullptr;
}

bool TeamsScraper::isCurrentUserMuted(const Element& root) {
  const bool compact = isWindowCompact(root);
  auto mute = texts_.text("calling_mute_aria_label");
  auto unmute = texts_.text("calling_unmute_aria_label");
  if (!mute || !unmute) return false;
  const S button = S::all({S::eq("AXRole", "AXButton"),
                           S::any({S::i18nTemplate("AXDescription", *mute), S::i18nTemplate("AXDescription", *unmute)})});
  const S anchorSelector =
      S::all({compact ? S::eq("AXSubrole", "AXSystemDialog") : S::inArray("AXDOMClassList", "vdi-occlusion"),
              S::descendant(30, button)});
  std::shared_ptr<AXUIWrapper> found;
  const int anchorDepth = compact ? 2 : 30;
  if (auto anchor = scraping_.findElement(root, "TEAMS - isCurrentUserMuted anchor", anchorSelector, anchorDepth)) {
    found = scraping_.findElement(anchor, "TEAMS - isCurrentUserMuted button", button, 30);
  }
  if (!found) found = scraping_.findElement(root, "TEAMS - isCurrentUserMuted fallback", button, 30);
  if (!found) return false;
  auto description = found->desc();
  return description && description->find(*unmute) != std::string::npos;
}

std::optional<MixedVideoRect> TeamsScraper::getRemoteScreenShareRect(const Element& root) {
  auto text = texts_.text("callParticipant_screensharing_notInControl");
  if (!text) return std::nullopt;
  const auto found = scraping_.findElements(
      root, "TEAMS - getRemoteScreenShareRect",
      S::any({S::i18nTemplate("AXDescription", *text), S::inArray("AXDOMClassList", "___mc7b460")}), 100);
  if (found.size() > 1) {
    logger_.error("Found " + std::to_string(found.size()) + " remote screen sharing elements, expected at most 1");
  }
  if (found.empty()) return std::nullopt;
  return singlePrecisionTileRect(*found.front(), *root, /*id=*/0, /*screen=*/true);
}

std::string TeamsScraper::cleanParticipantName(std::string_view name) const {
  return TeamsParticipantNames(texts_).clean(name);
}

TeamsScraper::Elements TeamsScraper::discoverScreenSharedWindows() {
  return scraping_.discoverScreenSharedWindows(std::vector<std::string>{});
}

std::pair<bool, TeamsScraper::Elements> TeamsScraper::discoverScreensharedTabWindows(const Element& app) {
  return TeamsTopLevelScraper::discoverScreensharedTabWindows(scraping_, app);
}

}  // namespace plenum
