#include "plenum/accessibility/ui_scraping_service.h"

#include <algorithm>

#include "base/text.h"
#include "platform/accessibility.h"
#include "desktop_windows.h"
#include "platform/processes.h"
#include "plenum/accessibility/attribute_call_counter.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/chromium_tab_sharing_bar.h"
#include "plenum/accessibility/chromium_ax_guard.h"
#include "plenum/accessibility/sleeper.h"
#include "plenum/accessibility/wrapper_cache.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {

namespace {

bool limitReached(const UiScrapingService::Wrappers& results, std::optional<std::size_t> maxElements) {
  return maxElements && results.size() >= *maxElements;
}

const std::vector<std::string>& defaultExcludedApps() {
  static const std::vector<std::string> apps{"zoom", "chrome", "microsoft teams", "safari",
                                             "brave", "arc", "dia", "comet"};
  return apps;
}

bool titleHasAny(const std::string& title, const std::vector<std::string>& texts) {
  std::string lowered = base::text::toLower(title);
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return lowered.find(base::text::toLower(t)) != std::string::npos; });
}

}  // namespace

UiScrapingService::UiScrapingService(AxToolkit& toolkit)
    : toolkit_(toolkit), logger_(toolkit.services().log, std::string(kPlenumSubsystem), "UiScrapingService") {}

base::Duration UiScrapingService::defaultPollInterval() {
  static const base::Duration interval = applyTestSpeedModifier(std::chrono::nanoseconds(std::chrono::milliseconds(500)));
  return interval;
}

base::Duration UiScrapingService::defaultTimeout() {
  static const base::Duration timeout = applyTestSpeedModifier(std::chrono::nanoseconds(std::chrono::seconds(10)));
  return timeout;
}

std::shared_ptr<AXUIWrapper> UiScrapingService::applicationWrapper(int pid) {
  return toolkit_.newWrapper(toolkit_.services().accessibility->application(pid));
}

// --- Searching.

UiScrapingService::Wrappers UiScrapingService::findElements(const std::shared_ptr<AXUIWrapper>& root,
                                                            std::string_view name, const UiElementSelector& selector,
                                                            int depth, std::optional<std::size_t> maxElements) {
  if (!root) return {};
  if (!AXUIWrapper::inTraversalScope()) root->clearCache();
  return AttributeCallCounter::withAttributeCallAttribution(name, [&] {
    return AXUIWrapper::withTraversalCache([&] {
      Wrappers results;
      collectMatchingElements(root, selector, results, depth, maxElements, 0);
      return results;
    });
  });
}

UiScrapingService::Wrappers UiScrapingService::findElements(int pid, std::string_view name,
                                                            const UiElementSelector& selector, int depth,
                                                            std::optional<std::size_t> maxElements) {
  if (toolkit_.guard().shouldBlockAx(pid, "findElements")) return {};
  return findElements(cachedWrapper(toolkit_.services().accessibility->application(pid)), name, selector, depth,
                      maxElements);
}

UiScrapingService::Wrappers UiScrapingService::findElementsByProcessName(std::string_view processName,
                                                                         std::string_view name,
                                                                         const UiElementSelector& selector, int depth,
                                                                         std::optional<std::size_t> maxElements) {
  const bool fresh = !AXUIWrapper::inTraversalScope();
  return AttributeCallCounter::withAttributeCallAttribution(name, [&] {
    return AXUIWrapper::withTraversalCache([&] {
      Wrappers results;
      for (int pid : getPidsForProcessName(processName)) {
        if (limitReached(results, maxElements)) break;
        if (toolkit_.guard().shouldBlockAx(pid, "findElementsByProcessName")) continue;
        auto root = cachedWrapper(toolkit_.services().accessibility->application(pid));
        if (fresh) root->clearCache();
        collectMatchingElements(root, selector, results, depth, maxElements, 0);
      }
      return results;
    });
  });
}

std::shared_ptr<AXUIWrapper> UiScrapingService::findElement(const std::shared_ptr<AXUIWrapper>& root,
                                                            std::string_view name, const UiElementSelector& selector,
                                                            int depth) {
  auto found = findElements(root, name, selector, depth, 1);
  return found.empty() ? nullptr : found.front();
}

std::shared_ptr<AXUIWrapper> UiScrapingService::findElementByProcessName(std::string_view processName,
                                                                         std::string_view name,
                                                                         const UiElementSelector& selector,
                                                                         int depth) {
  auto found = findElementsByProcessName(processName, name, selector, depth, 1);
  return found.empty() ? nullptr : found.front();
}

std::shared_ptr<AXUIWrapper> UiScrapingService::findClosest(const std::shared_ptr<AXUIWrapper>& root,
                                                            std::string_view name, const UiElementSelector& selector,
                                                            int depth) {
  if (!root) return nullptr;
  return AttributeCallCounter::withAttributeCallAttribution(name, [&]() -> std::shared_ptr<AXUIWrapper> {
    return AXUIWrapper::withTraversalCache([&]() -> std::shared_ptr<AXUIWrapper> {
      UiElementSelector rewritten = selector.normalized();
      if (depth < 0) return nullptr;
      std::unordered_set<platform::AXElement> visited;
      std::shared_ptr<AXUIWrapper> current = root;
      for (int tested = 0; current && tested <= depth; ++tested) {
        if (!visited.insert(current->element()).second) return nullptr;  // a cycle of parents
        if (rewritten.matches(*current)) return current;
        current = current->parent();
      }
      return nullptr;
    });
  });
}

void UiScrapingService::collectMatchingElements(const std::shared_ptr<AXUIWrapper>& element,
                                                const UiElementSelector& selector, Wrappers& results, int depth,
                                                std::optional<std::size_t> maxElements, int currentDepth) {
  std::unordered_set<platform::AXElement> visited;
  collect(element, selector, results, depth, maxElements, currentDepth, visited);
}

void UiScrapingService::collect(const std::shared_ptr<AXUIWrapper>& element, const UiElementSelector& selector,
                                Wrappers& results, int depth, std::optional<std::size_t> maxElements,
                                int currentDepth, std::unordered_set<platform::AXElement>& visited) {
  if (depth == 0 || limitReached(results, maxElements)) return;
  if (!visited.insert(element->element()).second) return;
  if (toolkit_.options().testMode && isStandardWindowGroup(*element)) {
    for (auto& child : element->children().value_or(AXUIWrapper::Children{})) {
      if (limitReached(results, maxElements)) break;
      collect(child, selector, results, depth, maxElements, currentDepth, visited);
    }
    return;
  }
  const UiElementSelector rewritten = currentDepth == 0 ? selector.normalized() : selector;
  if (depth > 1) {
    // What the selector tests and the children the search goes on with, in
    // one call (kept by the search's scope for the test and the descent).
    auto names = rewritten.referencedAttributes();
    names.insert("AXChildren");
    element->getAttributes(std::vector<std::string>(names.begin(), names.end()));
  }
  if (rewritten.matches(*element)) {
    results.push_back(element);
    if (debugLogSelectorDepth_) {
      toolkit_.print("[UiScrapingService] Match found at depth " + std::to_string(currentDepth) +
                     ": title: " + element->title().value_or("<none>") + ", role: " +
                     element->role().value_or("<none>") + ", desc: " + element->desc().value_or("<none>"));
    }
  }
  for (auto& child : element->children().value_or(AXUIWrapper::Children{})) {
    if (limitReached(results, maxElements)) break;
    collect(child, rewritten, results, depth - 1, maxElements, currentDepth + 1, visited);
  }
}

std::vector<int> UiScrapingService::getPidsForProcessName(std::string_view name) const {
  const auto& processes = toolkit_.services().processes;
  if (!processes) return {};
  std::vector<int> exact, containing;
  auto running = processes->running();
  std::sort(running.begin(), running.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  for (const auto& process : running) {
    if (process.name.empty()) continue;
    if (process.name == name) {
      exact.push_back(process.pid);
    } else if (process.name.find(name) != std::string::npos) {
      containing.push_back(process.pid);
    }
  }
  return exact.empty() ? containing : exact;
}

// --- Polling.

template <class Attempt>
auto UiScrapingService::poll(base::Duration timeout, base::Duration pollInterval, Attempt&& attempt)
    -> decltype(attempt()) {
  Sleeper& sleeper = toolkit_.sleeper();
  const auto deadline = sleeper.clock().monotonicNow() + timeout;
  while (sleeper.clock().monotonicNow() < deadline) {
    auto result = attempt();
    if (result) return result;
    sleeper.pause(pollInterval);
    AXUIWrapper::forgetScopedValues();
  }
  return {};
}

std::shared_ptr<AXUIWrapper> UiScrapingService::pollForElement(const std::shared_ptr<AXUIWrapper>& root,
                                                               const UiElementSelector& selector,
                                                               base::Duration timeout, base::Duration pollInterval,
                                                               int depth) {
  return poll(timeout, pollInterval, [&] { return findElement(root, "", selector, depth); });
}

std::shared_ptr<AXUIWrapper> UiScrapingService::pollForElement(int pid, const UiElementSelector& selector,
                                                               base::Duration timeout, base::Duration pollInterval,
                                                               int depth) {
  if (toolkit_.guard().shouldBlockAx(pid, "pollForElement")) return nullptr;
  return pollForElement(applicationWrapper(pid), selector, timeout, pollInterval, depth);
}

namespace {
// A non-empty list, as a poll attempt's success.
struct Found {
  UiScrapingService::Wrappers list;
  explicit operator bool() const { return !list.empty(); }
};
}  // namespace

UiScrapingService::Wrappers UiScrapingService::pollForElements(const std::shared_ptr<AXUIWrapper>& root,
                                                               const UiElementSelector& selector,
                                                               base::Duration timeout, base::Duration pollInterval,
                                                               int depth, std::optional<std::size_t> maxElements) {
  return poll(timeout, pollInterval, [&] { return Found{findElements(root, "", selector, depth, maxElements)}; }).list;
}

UiScrapingService::Wrappers UiScrapingService::pollForElements(int pid, const UiElementSelector& selector,
                                                               base::Duration timeout, base::Duration pollInterval,
                                                               int depth, std::optional<std::size_t> maxElements) {
  if (toolkit_.guard().shouldBlockAx(pid, "pollForElements")) return {};
  return pollForElements(applicationWrapper(pid), selector, timeout, pollInterval, depth, maxElements);
}

bool UiScrapingService::waitUntilElementDisappears(const std::shared_ptr<AXUIWrapper>& root,
                                                   const UiElementSelector& selector, base::Duration timeout,
                                                   base::Duration pollInterval, int depth) {
  return poll(timeout, pollInterval, [&] { return findElement(root, "", selector, depth) == nullptr; });
}

// --- Validation and windows.

bool UiScrapingService::validateElement(AXUIWrapper& element, bool checkForeground, bool checkVisible) {
  if (!element.element().attribute("AXRole").ok()) {
    logger_.debug("Element validation failed: element is no longer valid");
    return false;
  }
  if (checkForeground) {
    auto window = element.window();
    if (!window) {
      logger_.debug("Element validation: could not get element's window");
      return false;
    }
    if (window->boolAttribute("AXMinimized") == true) {
      logger_.debug("Element validation failed: window is minimized");
      return false;
    }
    if (window->boolAttribute("AXMain") == false) {
      logger_.debug("Element validation: window is not the main window");
    }
  }
  if (checkVisible) {
    auto position = element.position();
    auto size = element.size();
    if (!position || !size) {
      logger_.debug("Element validation: could not get element position/size");
      return false;
    }
    if (size->width <= 0 || size->height <= 0) {
      logger_.debug("Element validation failed: element has zero size");
      return false;
    }
    auto screens = displayFrames(toolkit_);
    if (!screens.empty() && !rectIntersectsAnyScreen(screens, platform::AXRect{*position, *size})) {
      logger_.debug("Element validation failed: element is outside screen bounds");
      return false;
    }
  }
  return true;
}

bool UiScrapingService::isElementInForeground(AXUIWrapper& element) {
  auto window = element.window();
  if (!window) return false;
  if (window->boolAttribute("AXMinimized") == true) return false;
  return window->boolAttribute("AXMain").value_or(true);
}

std::set<int> UiScrapingService::getAllPidsWithOpenWindows(WindowListOption option) const {
  std::set<int> pids;
  auto list = listWindows(toolkit_, option);
  if (!list) return pids;
  for (const auto& window : *list) {
    if (window.pid > 0) pids.insert(window.pid);
  }
  return pids;
}

UiScrapingService::Wrappers UiScrapingService::getAllOpenWindows(WindowListOption option) {
  Wrappers result;
  for (int pid : getAllPidsWithOpenWindows(option)) {
    if (toolkit_.guard().shouldBlockAx(pid, "getAllOpenWindows")) continue;
    auto windows = toolkit_.services().accessibility->application(pid).attribute("AXWindows");
    if (!windows.ok()) continue;
    for (const auto& element : windows->elements()) result.push_back(cachedWrapper(element));
  }
  return result;
}

std::vector<std::pair<std::string, std::string>> UiScrapingService::getAllWindowTitles() const {
  auto list = listWindows(toolkit_, WindowListOption::all);
  if (!list) {
    logger_.warn("Failed to retrieve window list");
    return {};
  }
  std::vector<std::pair<std::string, std::string>> titles;
  for (const auto& window : *list) {
    if (!window.title.empty() && !window.ownerName.empty()) titles.emplace_back(window.title, window.ownerName);
  }
  return titles;
}

UiScrapingService::Wrappers UiScrapingService::discoverScreenSharedWindows(
    std::optional<std::vector<std::string>> excludedApps) {
  // This desktop has no system-wide sharing indicator. What shows a share
  // on screen is a Chromium-family browser's tab-sharing bar: on the shared
  // tab it only states the share, so that tab's window is the one shared.
  const std::vector<std::string>& excluded = excludedApps ? *excludedApps : defaultExcludedApps();
  constexpr std::string_view kLabel = "UiScrapingService - discoverScreenSharedWindows";
  const auto windowSelector = UiElementSelector::eq("AXRole", "AXWindow");
  Wrappers result;
  for (int pid : getAllPidsWithOpenWindows(WindowListOption::onScreenOnly)) {
    if (toolkit_.guard().shouldBlockAx(pid, "discoverScreenSharedWindows")) continue;
    for (const auto& window : findElements(pid, kLabel, windowSelector, 3)) {
      auto bar = ChromiumTabSharingBar::find(*this, window, std::string(kLabel) + " - ");
      if (!bar || ChromiumTabSharingBar::entriesOf(*bar) != 1) continue;
      auto application = window->application();
      auto appTitle = application ? application->title() : std::nullopt;
      if (!appTitle || titleHasAny(*appTitle, excluded)) continue;
      result.push_back(window);
    }
  }
  return result;
}

// --- Wrapper cache.

std::shared_ptr<AXUIWrapper> UiScrapingService::cachedWrapper(const platform::AXElement& element) {
  return toolkit_.wrapperCache().cachedWrapper(element);
}

void UiScrapingService::enableWrapperCaching() { toolkit_.setWrapperCaching(true); }

void UiScrapingService::disableWrapperCaching() { toolkit_.setWrapperCaching(false); }

void UiScrapingService::clearWrapperCache() { toolkit_.wrapperCache().clear(); }

}  // namespace plenum
