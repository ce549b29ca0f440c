#include "plenum/teams/teams_top_level_scraper.h"

#include <algorithm>

#include "base/text.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/text_attribute.h"
#include "plenum/accessibility/browser_tabs.h"
#include "plenum/accessibility/chromium_tab_sharing_bar.h"
#include "plenum/accessibility/sleeper.h"

namespace plenum {

namespace {

using S = UiElementSelector;

S dom(const char* name) { return S::inArray("AXDOMClassList", name); }

const S& teamsTab() {
  static const S selector = S::any({dom("Tab"), dom("VerticalTabView"), dom("HorizontalTabView"), dom("BraveTab")});
  return selector;
}

// The hang-up button, without the pre-join screen's join button or the
// resume button of a call on hold.
S inCall() {
  return S::all({S::descendant(20, S::eq("AXDOMIdentifier", "hangup-button")),
                 S::negate(S::descendant(30, S::eq("AXDOMIdentifier", "prejoin-join-button"))),
                 S::negate(S::descendant(20, S::eq("AXDOMIdentifier", "resume-button")))});
}

const S& appMeetingWindow() {
  static const S selector = S::all(
      {S::any({S::all({S::contains("AXTitle", " | Microsoft Teams"), S::negate(S::contains("AXTitle", "Chat | "))}),
               S::eq("AXSubrole", "AXDialog")}),
       S::contains("AXRole", "AXWindow"), inCall()});
  return selector;
}

const S& webMeetingWindow() {
  static const S selector = S::all({S::eq("AXRole", "AXWindow"), S::descendant(8, browserViewSelector()), inCall()});
  return selector;
}

std::string replaceAll(std::string text, std::string_view what) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
  return text;
}

bool namesTeams(const std::optional<std::string>& text) {
  if (!text) return false;
  if (base::text::containsIgnoringCase(*text, "Microsoft Teams")) return true;
  return std::any_of(std::begin(kTeamsWebHosts), std::end(kTeamsWebHosts),
                     [&](const char* host) { return base::text::containsIgnoringCase(*text, host); });
}

// A selected tab naming Teams.
bool isSelectedTeamsTab(AXUIWrapper& node) {
  return teamsTab().matches(node) && (namesTeams(node.desc()) || namesTeams(node.title())) && isSelectedTab(node);
}

}  // namespace

TeamsTopLevelScraper::TeamsTopLevelScraper(AxToolkit& toolkit)
    : scraping_(toolkit.scraping()),
      clock_(toolkit.sleeper().clock()),
      logger_(toolkit.services().log, std::string(kPlenumSubsystem), "TeamsTopLevelScraper"),
      createdAt_(clock_.monotonicNow()) {}

TeamsTopLevelScraper::Wrappers TeamsTopLevelScraper::findElements(int pid, std::string_view name,
                                                                  const UiElementSelector& selector, int depth,
                                                                  std::optional<std::size_t> maxElements) {
  auto [entry, added] = states_.try_emplace(pid);
  SearchState& state = entry->second;
  if (added) state.searchedAt = createdAt_;
  const auto now = clock_.monotonicNow();
  if (!state.open && now - state.searchedAt < kEmptySearchPause) return {};
  if (auto cached = cachedElements(state, selector)) return std::move(*cached);
  auto found = scraping_.findElements(pid, name, selector, depth, maxElements);
  if (!found.empty()) state.cache[selector] = CacheEntry{found, now};
  state.open = !found.empty();
  state.searchedAt = now;
  return found;
}

std::optional<TeamsTopLevelScraper::Wrappers> TeamsTopLevelScraper::cachedElements(SearchState& state,
                                                                                   const UiElementSelector& selector) {
  auto entry = state.cache.find(selector);
  if (entry == state.cache.end()) return std::nullopt;
  const bool fresh = clock_.monotonicNow() - entry->second.cachedAt <= kCacheTTL;
  if (fresh) {
    const auto& elements = entry->second.elements;
    if (std::all_of(elements.begin(), elements.end(), [&](const auto& e) { return isCachedWindowValid(*e); })) {
      return elements;
    }
    logger_.info("Cached elements are invalid, clearing cache");
  }
  state.cache.erase(entry);
  return std::nullopt;
}

bool TeamsTopLevelScraper::isCachedWindowValid(AXUIWrapper& window) const {
  if (auto identifier = textAttribute(window, "AXIdentifier"); identifier && !identifier->empty()) {
    logger_.debugJoined("AX identifier:", *identifier, "(good to cache as a refinding hint)");
  }
  return validityOf(window) == Validity::alive && isWindowOfApplication(window) && !window.isMinimized();
}

TeamsTopLevelScraper::Validity TeamsTopLevelScraper::validityOf(const AXUIWrapper& element) {
  auto role = element.element().attribute("AXRole");
  if (role.ok()) return Validity::alive;
  return role.error() == platform::AXError::invalidUIElement ? Validity::dead : Validity::unknown;
}

bool TeamsTopLevelScraper::isWindowOfApplication(AXUIWrapper& element) {
  auto application = element.application();
  if (!application) return false;
  auto windows = application->readFresh("AXWindows");
  if (!windows) return false;
  const auto list = windows->elements();
  return std::find(list.begin(), list.end(), element.element()) != list.end();
}

TeamsTopLevelScraper::Wrappers TeamsTopLevelScraper::getTeamsMeetingWindows(int pid) {
  return findElements(pid, "TEAMS - getTeamsMeetingWindows", appMeetingWindow(), 3);
}

TeamsTopLevelScraper::Wrappers TeamsTopLevelScraper::getTeamsWebMeetingWindows(int pid) {
  return findElements(pid, "TEAMS-WEB - getTeamsWebMeetingWindows", webMeetingWindow(), 5);
}

std::optional<std::string> TeamsTopLevelScraper::getTeamsTitle(const std::shared_ptr<AXUIWrapper>& window) {
  if (!window) return std::nullopt;
  auto title = textAttribute(*window, "AXTitle");
  if (!title) return std::nullopt;
  const std::string cut = replaceAll(replaceAll(*title, " | Microsoft Teams"), "Meeting compact view | ");
  return std::string(base::text::trim(cut));
}

std::vector<std::pair<std::string, std::string>> TeamsTopLevelScraper::getAllWindowTitles(
    UiScrapingService& scraping) {
  return scraping.getAllWindowTitles();
}

std::optional<TeamsTopLevelScraper::SelectedTabWindow> TeamsTopLevelScraper::findTeamsWebWindowBySelectedTab(
    UiScrapingService& scraping, int pid) {
  static const S meetingContent = inCall();
  return findWindowBySelectedTab(scraping, pid,
                                 {"TEAMS-WEB - findTeamsWebWindowBySelectedTab - windows",
                                  "TEAMS-WEB - selected-tab witness - meeting content", isSelectedTeamsTab,
                                  meetingContent});
}

std::pair<bool, TeamsTopLevelScraper::Wrappers> TeamsTopLevelScraper::discoverScreensharedTabWindows(
    UiScrapingService& scraping, const std::shared_ptr<AXUIWrapper>& app) {
  if (!app) return {false, {}};
  bool sharing = false;
  Wrappers windows;
  for (const auto& window : scraping.findElements(app, "", S::eq("AXRole", "AXWindow"), 3)) {
    auto bar = ChromiumTabSharingBar::find(scraping, window, "TEAMS-WEB - discoverScreensharedTabWindows - ");
    if (!bar) continue;
    sharing = true;
    if (ChromiumTabSharingBar::entriesOf(*bar) != 1) continue;
    auto document =
        ChromiumTabSharingBar::shownAddress(scraping, window, "TEAMS-WEB - discoverScreensharedTabWindows - document");
    if (document && canonicalTeamsWebUrl(*document)) continue;  // the Teams tab's own window
    windows.push_back(window);
  }
  return {sharing, windows};
}

}  // namespace plenum
