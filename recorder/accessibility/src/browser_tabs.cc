#include "plenum/accessibility/browser_tabs.h"

#include <vector>

#include "plenum/accessibility/ax_ui_wrapper.h"

namespace plenum {

namespace {

using S = UiElementSelector;

std::shared_ptr<AXUIWrapper> firstInTree(const std::shared_ptr<AXUIWrapper>& node, int depth,
                                         const std::function<bool(AXUIWrapper&)>& matches) {
  if (matches(*node)) return node;
  if (depth < 1) return nullptr;
  for (const auto& child : node->children().value_or(AXUIWrapper::Children{})) {
    if (!child) continue;
    if (auto found = firstInTree(child, depth - 1, matches)) return found;
  }
  return nullptr;
}

}  // namespace

const UiElementSelector& browserViewSelector() {
  static const S selector =
      S::any({S::inArray("AXDOMClassList", "BrowserView"), S::inArray("AXDOMClassList", "BraveBrowserView"),
              S::inArray("AXDOMClassList", "BraveBrowserRootView"), S::inArray("AXDOMClassList", "PerplexityBrowserView")});
  return selector;
}

bool isSelectedTab(AXUIWrapper& tab) {
  return readsAsTrue(tab.getAttribute("AXSelected")) || readsAsTrue(tab.getAttribute("AXValue"));
}

std::shared_ptr<AXUIWrapper> findFirstInTree(const std::shared_ptr<AXUIWrapper>& node, int depth,
                                             const std::function<bool(AXUIWrapper&)>& matches) {
  if (!node) return nullptr;
  return AXUIWrapper::withTraversalCache([&] { return firstInTree(node, depth, matches); });
}

std::optional<BrowserTabWindow> findWindowBySelectedTab(UiScrapingService& scraping, int pid,
                                                        const SelectedTabSearch& search) {
  const auto windows = scraping.findElements(pid, search.windowsLabel, S::eq("AXRole", "AXWindow"), 2);
  std::vector<BrowserTabWindow> candidates;
  for (const auto& window : windows) {
    if (auto tab = findFirstInTree(window, 15, search.tab)) candidates.push_back({window, tab});
  }
  if (candidates.empty()) return std::nullopt;
  for (const auto& candidate : candidates) {
    if (scraping.findElement(candidate.window, search.contentLabel, search.content, 30)) return candidate;
  }
  return candidates.front();
}

}  // namespace plenum
