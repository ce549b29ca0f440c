#include "plenum/accessibility/chromium_tab_sharing_bar.h"

#include <vector>

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/text_attribute.h"
#include "plenum/accessibility/ui_element_selector.h"

namespace plenum {
namespace {

using S = UiElementSelector;

S dom(const char* name) { return S::inArray("AXDOMClassList", name); }

struct Step {
  const char* name;
  S selector;
  int depth;
};

const std::vector<std::vector<Step>>& roads() {
  static const std::vector<std::vector<Step>> roads{
      {{"group0", S::eq("AXRole", "AXGroup"), 2},
       {"group", dom("NonClientView"), 2},
       {"group2", S::eq("AXSubrole", "AXApplicationGroup"), 4},
       {"infobar group", S::eq("AXSubrole", "AXApplicationAlertDialog"), 2},
       {"group3", dom("TabSharingStatusMessageView"), 3}},
      {{"group", dom("NonClientView"), 2},
       {"infobar group", S::all({dom("InfoBarView"), S::eq("AXSubrole", "AXSystemDialog")}), 6},
       {"group3", dom("TabSharingStatusMessageView"), 3}},
  };
  return roads;
}

}  // namespace

std::shared_ptr<AXUIWrapper> ChromiumTabSharingBar::find(UiScrapingService& scraping,
                                                         const std::shared_ptr<AXUIWrapper>& window,
                                                         const std::string& labelPrefix) {
  if (!window) return nullptr;
  for (const auto& road : roads()) {
    std::shared_ptr<AXUIWrapper> at = window;
    for (const auto& step : road) {
      at = scraping.findElement(at, labelPrefix + step.name, step.selector, step.depth);
      if (!at) break;
    }
    if (at) return at;
  }
  return nullptr;
}

std::size_t ChromiumTabSharingBar::entriesOf(AXUIWrapper& status) {
  const auto children = status.children().value_or(AXUIWrapper::Children{});
  if (children.empty() && !status.title().value_or("").empty()) return 1;
  return children.size();
}

std::optional<std::string> ChromiumTabSharingBar::shownAddress(UiScrapingService& scraping,
                                                               const std::shared_ptr<AXUIWrapper>& window,
                                                               std::string_view label) {
  if (!window) return std::nullopt;
  if (auto document = textAttribute(*window, "AXDocument")) return document;
  auto area = scraping.findElement(window, label, S::all({S::eq("AXRole", "AXWebArea"), S::exists("AXDocument")}), 30);
  return area ? textAttribute(*area, "AXDocument") : std::nullopt;
}

std::optional<platform::AXRect> ChromiumTabSharingBar::largestWebArea(UiScrapingService& scraping,
                                                                      const std::shared_ptr<AXUIWrapper>& window,
                                                                      std::string_view label) {
  if (!window) return std::nullopt;
  std::optional<platform::AXRect> best;
  for (const auto& area : scraping.findElements(window, label, S::eq("AXRole", "AXWebArea"), 30)) {
    const auto frame = area ? area->frame() : std::nullopt;
    if (!frame || !(frame->size.width > 0 && frame->size.height > 0)) continue;
    if (!best || frame->size.width * frame->size.height > best->size.width * best->size.height) best = frame;
  }
  return best;
}

}  // namespace plenum
