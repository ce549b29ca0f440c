#pragma once
// The Chromium browser windows that show a Google Meet call, found in the
// browser's accessibility tree: in-call windows, picture-in-picture windows,
// the addresses shown by a window on Meet's screen for a call the user left,
// and the window whose selected tab is a Meet tab.
//
// On Linux, Chromium gives each of its views' class names and each web
// element's class attribute as the element's class list (AXDOMClassList),
// and a tab's page title as its name (AXTitle; AXDescription elsewhere), so
// tabs are matched on either. The tab strip of current Chromium builds is
// "HorizontalTabStripRegionViewOld". The browsers with a window structure of
// their own elsewhere have no Linux builds.
//
// Stateless; synchronous; every search is counted under its label and never
// fails (nothing found gives an empty result). Thread-safe as the scraping
// service is.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plenum/accessibility/browser_tabs.h"
#include "plenum/accessibility/ui_element_selector.h"
#include "plenum/accessibility/ui_scraping_service.h"

namespace plenum {

class GoogleMeetTopLevelScraper {
 public:
  using Wrappers = UiScrapingService::Wrappers;

  using SelectedTabWindow = BrowserTabWindow;

  // Windows whose tab strip holds a Meet tab and whose page area shows the
  // call controls, without the after-call screen or the Meet logo.
  static Wrappers getGoogleMeetGeneralWindows(UiScrapingService& scraping, int pid);
  // Standard windows titled with "Meet" holding the picture-in-picture frame.
  static Wrappers getGoogleMeetPIPWindows(UiScrapingService& scraping, int pid);
  // The Meet addresses (AXDocument) shown in `window` when it shows the
  // after-call screen; empty otherwise or without a window.
  static std::vector<std::string> getGoogleMeetAfterCallLeftURLs(UiScrapingService& scraping,
                                                                 const std::shared_ptr<AXUIWrapper>& window);
  // The first window whose selected tab names a Meet page and that shows
  // Meet's content, else the first window with such a tab.
  static std::optional<SelectedTabWindow> findGoogleMeetWindowBySelectedTab(UiScrapingService& scraping, int pid);
  // A tab of the tab strips, named "Meet - …" (or with an en or em dash),
  // and selected.
  static bool isSelectedMeetTab(AXUIWrapper& element);

  static const UiElementSelector& meetTabSelector();

  // Whether any window of `app` shows Chromium's tab-sharing bar, and the
  // windows whose bar names one shared tab and whose page is not Meet's.
  static std::pair<bool, Wrappers> discoverScreensharedTabWindows(UiScrapingService& scraping,
                                                                  const std::shared_ptr<AXUIWrapper>& app);
  // The content area (screen points) of the tab `window` shows: its largest
  // web area.
  static std::optional<platform::AXRect> screensharedTabContentRect(UiScrapingService& scraping,
                                                                    const std::shared_ptr<AXUIWrapper>& window);
};

}  // namespace plenum
