#pragma once
// TeamsTopLevelScraper: the top-level windows in which a Teams call is in
// progress, in the Teams app and in Chromium-family browsers showing the
// Teams web client; the meeting title in a window title; Teams web addresses
// in a canonical form; the browser window whose selected tab is a Teams tab;
// and browser windows that show the browser's own tab-sharing bar.
//
// Each detector owns one instance and asks it on every poll pass. Its
// searches keep their last non-empty result for 5 s (while every window
// found is still a visible window of its application), and a search that
// found nothing holds back further searches of the same process for 1 s, so
// that a poll pass does not walk the same trees twice. Both are kept per
// process: one browser that shows nothing never hides another browser's
// call.
//
// On Linux, Chromium gives a tab's page title as its name (AXTitle) where
// other platforms give it as AXDescription, the web document's address on the
// document below the window rather than on the window itself, and the
// tab-sharing bar in an infobar of the browser view (a system dialog) whose
// statement is the bar's name; each is read where it is.
//
// The instance is used from its detector's strand only; the class-level
// operations keep no state. Accessibility failures never propagate: a
// failed read makes an element not match, a failed search finds nothing.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/executor.h"
#include "formats/teams_link_search.h"
#include "plenum/accessibility/browser_tabs.h"
#include "plenum/accessibility/ui_element_selector.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class AXUIWrapper;
class AxToolkit;

// The host names the Teams web client is served under.
inline constexpr const char* kTeamsWebHosts[] = {formats::kTeamsWorkHost, formats::kTeamsPersonalHost,
                                                 "teams.cloud.microsoft"};

class TeamsTopLevelScraper {
 public:
  using Wrappers = UiScrapingService::Wrappers;

  // The browser window and the selected Teams tab inside it.
  using SelectedTabWindow = BrowserTabWindow;

  // Whether an element still exists: alive, gone, or unknown (another error).
  enum class Validity { alive, dead, unknown };

  static constexpr base::Duration kCacheTTL = std::chrono::seconds(5);
  static constexpr base::Duration kEmptySearchPause = std::chrono::seconds(1);

  // Searches through the toolkit's scraping service; its sleeper's clock
  // dates the cache.
  explicit TeamsTopLevelScraper(AxToolkit& toolkit);

  // The cached search below the application of `pid`. Nothing is searched
  // (and nothing returned) within 1 s of a search of the same process that
  // found nothing, including the first second of the instance.
  Wrappers findElements(int pid, std::string_view name, const UiElementSelector& selector, int depth,
                        std::optional<std::size_t> maxElements = std::nullopt);

  // Teams app windows with a call in progress.
  Wrappers getTeamsMeetingWindows(int pid);
  // Browser windows whose web content shows a Teams call in progress.
  Wrappers getTeamsWebMeetingWindows(int pid);

  // A cached window is still worth returning: it exists, is one of its
  // application's windows and is not minimized.
  bool isCachedWindowValid(AXUIWrapper& window) const;

  // The meeting title in a Teams window title: without " | Microsoft Teams"
  // and "Meeting compact view | ", trimmed (possibly empty); none without a
  // window or a text title.
  static std::optional<std::string> getTeamsTitle(const std::shared_ptr<AXUIWrapper>& window);
  // (window title, owning application's name) of every titled window.
  static std::vector<std::pair<std::string, std::string>> getAllWindowTitles(UiScrapingService& scraping);

  // A Teams web address without its fragment, scheme, host, path and query
  // as written; none for an address that does not parse, has no host, or
  // whose host (in any case) is not exactly one of kTeamsWebHosts.
  static std::optional<std::string> canonicalTeamsWebUrl(std::string_view url);
  // The canonical forms of the Teams addresses among `urls`, in order.
  static std::vector<std::string> filterTeamsWebUrls(const std::vector<std::string>& urls);

  // The first window whose selected Teams tab shows a call, else the first
  // window with a selected Teams tab.
  static std::optional<SelectedTabWindow> findTeamsWebWindowBySelectedTab(UiScrapingService& scraping, int pid);

  // Browser windows that show the tab-sharing bar with one entry, apart from
  // the Teams tab's own window; the flag says whether any bar was found.
  static std::pair<bool, Wrappers> discoverScreensharedTabWindows(UiScrapingService& scraping,
                                                                   const std::shared_ptr<AXUIWrapper>& app);

  static Validity validityOf(const AXUIWrapper& element);
  static bool isWindowOfApplication(AXUIWrapper& element);

 private:
  struct CacheEntry {
    Wrappers elements;
    base::MonotonicTime cachedAt;
  };
  struct SearchState {
    bool open = false;  // the last uncached search found something
    base::MonotonicTime searchedAt;
    std::unordered_map<UiElementSelector, CacheEntry> cache;
  };

  std::optional<Wrappers> cachedElements(SearchState& state, const UiElementSelector& selector);

  UiScrapingService& scraping_;
  const base::Clock& clock_;
  const PlenumLogger logger_;
  const base::MonotonicTime createdAt_;
  std::unordered_map<int, SearchState> states_;  // by process id
};

}  // namespace plenum
