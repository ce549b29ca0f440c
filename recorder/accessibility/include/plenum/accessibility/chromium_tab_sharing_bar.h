#pragma once
// Chromium's tab-sharing bar: the bar a Chromium browser shows above a tab
// it shares ("Sharing this tab to …", with "Stop sharing"), found in one of
// the browser's windows, and the content area of the tab a window shows.
//
// The bar sits in an application group's alert dialog where the browser
// gives its views those roles, and, as Chromium on Linux gives it over
// AT-SPI, in an infobar (a system dialog) of the browser view. A bar that
// only states what is shared has no children but that statement as its
// name: one entry.
//
// Every search is counted under its label: `labelPrefix` + the step's name.
// Stateless; thread-safe as the scraping service is.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/ax_value.h"
#include "plenum/accessibility/ui_scraping_service.h"

namespace plenum {

class ChromiumTabSharingBar {
 public:
  // The bar's status view in `window`, or null.
  static std::shared_ptr<AXUIWrapper> find(UiScrapingService& scraping, const std::shared_ptr<AXUIWrapper>& window,
                                           const std::string& labelPrefix);
  // The entries the bar's status view lists.
  static std::size_t entriesOf(AXUIWrapper& status);
  // The address of the page `window` shows: its own AXDocument, else that
  // of its first web area with one (Chromium on Linux gives it there).
  static std::optional<std::string> shownAddress(UiScrapingService& scraping, const std::shared_ptr<AXUIWrapper>& window,
                                                 std::string_view label);
  // The frame of the largest web area of `window` with a frame of some
  // width and height (the earlier on a tie), or none.
  static std::optional<platform::AXRect> largestWebArea(UiScrapingService& scraping,
                                                        const std::shared_ptr<AXUIWrapper>& window,
                                                        std::string_view label);
};

}  // namespace plenum
