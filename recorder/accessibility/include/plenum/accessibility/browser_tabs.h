#pragma once
// Chromium-family browser windows as their accessibility trees show them:
// the browser view inside a window, and the window whose selected tab shows
// a given web application.
//
// Stateless; synchronous; searches are counted under the labels given and
// never fail (nothing found gives nothing). Thread-safe as the scraping
// service is.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "plenum/accessibility/ui_element_selector.h"
#include "plenum/accessibility/ui_scraping_service.h"

namespace plenum {

class AXUIWrapper;

// A browser window and the selected tab inside it.
struct BrowserTabWindow {
  std::shared_ptr<AXUIWrapper> window;
  std::shared_ptr<AXUIWrapper> tab;
};

// The browser view of a window, by the class names the browsers give it.
const UiElementSelector& browserViewSelector();

// A tab reads as selected: AXSelected, or AXValue as some tab strips give it.
bool isSelectedTab(AXUIWrapper& tab);

// Depth first from `node` itself down to `depth` levels below it, the first
// element `matches` accepts; elements whose children cannot be read are
// leaves. Runs in one traversal scope, so each attribute is read once.
std::shared_ptr<AXUIWrapper> findFirstInTree(const std::shared_ptr<AXUIWrapper>& node, int depth,
                                             const std::function<bool(AXUIWrapper&)>& matches);

struct SelectedTabSearch {
  std::string_view windowsLabel;          // counts the search for the windows
  std::string_view contentLabel;          // counts the search for `content`
  std::function<bool(AXUIWrapper&)> tab;  // the application's selected tab
  const UiElementSelector& content;       // what only the application's page shows
};

// Among the windows of `pid` (two levels down) holding a tab `search.tab`
// accepts within 15 levels, the first that shows `search.content` within 30
// levels, else the first of them; none without such a window.
std::optional<BrowserTabWindow> findWindowBySelectedTab(UiScrapingService& scraping, int pid,
                                                        const SelectedTabSearch& search);

}  // namespace plenum
