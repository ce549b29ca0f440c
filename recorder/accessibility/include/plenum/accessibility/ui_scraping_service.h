#pragma once
// UiScrapingService: how the recorder finds accessibility elements in other
// applications: the elements below a root (or an application by process id
// or process name) that match a selector, within a depth and an optional
// result limit; the nearest matching ancestor; polling until an element
// shows up or goes away; checks that an element can be clicked; window lists
// and windows that carry the screen-sharing indicator.
//
// Every search runs under the caller's attribution label (call reports) and
// inside a traversal scope, so each element is asked once per attribute and
// search, and enters the search once (a visited set); an element it goes
// below gives its children in the same call as the attributes the selector
// tests. A search inside a caller's scope (a scrape tick) shares it: it
// reads nothing the scope already holds and starts from its root as the
// scope first read it. A search applies the selector's rewriting once, at
// its root. Searches never fail: unreadable elements and blocked Chromium
// processes give fewer results.
//
// Polls wait through the toolkit's sleeper. Synchronous; thread-safe.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/executor.h"
#include "platform/ax_element.h"
#include "plenum/accessibility/ui_element_selector.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class AXUIWrapper;
class AxToolkit;

enum class WindowListOption {
  all,                      // every window, on screen or not
  onScreenOnly,             // windows shown now
  onScreenExcludingDesktop  // the same, without the desktop's own
};

class UiScrapingService {
 public:
  using Wrappers = std::vector<std::shared_ptr<AXUIWrapper>>;

  static constexpr int DEFAULT_TRAVERSAL_DEPTH = 10;

  explicit UiScrapingService(AxToolkit& toolkit);

  // The standard pause between polls (0.5 s) and polling time-out (10 s),
  // both through the test speed factor.
  static base::Duration defaultPollInterval();
  static base::Duration defaultTimeout();

  // --- Searching. `name` is the attribution label.
  Wrappers findElements(const std::shared_ptr<AXUIWrapper>& root, std::string_view name,
                        const UiElementSelector& selector, int depth,
                        std::optional<std::size_t> maxElements = std::nullopt);
  Wrappers findElements(int pid, std::string_view name, const UiElementSelector& selector, int depth,
                        std::optional<std::size_t> maxElements = std::nullopt);
  Wrappers findElementsByProcessName(std::string_view processName, std::string_view name,
                                     const UiElementSelector& selector, int depth,
                                     std::optional<std::size_t> maxElements = std::nullopt);
  std::shared_ptr<AXUIWrapper> findElement(const std::shared_ptr<AXUIWrapper>& root, std::string_view name,
                                           const UiElementSelector& selector, int depth);
  std::shared_ptr<AXUIWrapper> findElementByProcessName(std::string_view processName, std::string_view name,
                                                        const UiElementSelector& selector, int depth);
  // The root or its nearest ancestor that matches, at most depth + 1 tested.
  std::shared_ptr<AXUIWrapper> findClosest(const std::shared_ptr<AXUIWrapper>& root, std::string_view name,
                                           const UiElementSelector& selector, int depth);
  // The recursive search itself, with a fresh visited set; appends to
  // `results`. `selector` is rewritten at currentDepth 0.
  void collectMatchingElements(const std::shared_ptr<AXUIWrapper>& element, const UiElementSelector& selector,
                               Wrappers& results, int depth, std::optional<std::size_t> maxElements,
                               int currentDepth);
  // Process ids whose name equals `name`, else those whose name contains it.
  std::vector<int> getPidsForProcessName(std::string_view name) const;

  // --- Polling: tries until found (or gone) or `timeout` has passed.
  std::shared_ptr<AXUIWrapper> pollForElement(const std::shared_ptr<AXUIWrapper>& root,
                                              const UiElementSelector& selector, base::Duration timeout,
                                              base::Duration pollInterval, int depth);
  std::shared_ptr<AXUIWrapper> pollForElement(int pid, const UiElementSelector& selector, base::Duration timeout,
                                              base::Duration pollInterval, int depth);
  Wrappers pollForElements(const std::shared_ptr<AXUIWrapper>& root, const UiElementSelector& selector,
                           base::Duration timeout, base::Duration pollInterval, int depth,
                           std::optional<std::size_t> maxElements);
  Wrappers pollForElements(int pid, const UiElementSelector& selector, base::Duration timeout,
                           base::Duration pollInterval, int depth, std::optional<std::size_t> maxElements);
  bool waitUntilElementDisappears(const std::shared_ptr<AXUIWrapper>& root, const UiElementSelector& selector,
                                  base::Duration timeout, base::Duration pollInterval, int depth);

  // --- Validation and windows.
  bool validateElement(AXUIWrapper& element, bool checkForeground, bool checkVisible);
  bool isElementClickable(AXUIWrapper& element) { return validateElement(element, true, true); }
  bool isElementInForeground(AXUIWrapper& element);
  std::set<int> getAllPidsWithOpenWindows(WindowListOption option) const;
  Wrappers getAllOpenWindows(WindowListOption option);
  // (window name, owner name) of every window that has both.
  std::vector<std::pair<std::string, std::string>> getAllWindowTitles() const;
  // The on-screen windows shown shared: those whose Chromium-family
  // tab-sharing bar shows their tab as the shared one, leaving out the
  // applications without a title and those whose title holds an excluded
  // text. Default exclusions:
  // zoom, chrome, microsoft teams, safari, brave, arc, dia, comet.
  Wrappers discoverScreenSharedWindows(std::optional<std::vector<std::string>> excludedApps = std::nullopt);

  // --- Wrapper cache (see WrapperCache); the factory switch is the toolkit's.
  std::shared_ptr<AXUIWrapper> cachedWrapper(const platform::AXElement& element);
  void enableWrapperCaching();
  void disableWrapperCaching();
  void clearWrapperCache();

  // Debug switches (off at start).
  void setDebugLogSelectorDepth(bool on) { debugLogSelectorDepth_ = on; }
  void setDebugLogElementIdentities(bool on) { debugLogElementIdentities_ = on; }
  bool debugLogElementIdentities() const { return debugLogElementIdentities_; }

  const PlenumLogger& logger() const { return logger_; }

 private:
  void collect(const std::shared_ptr<AXUIWrapper>& element, const UiElementSelector& selector, Wrappers& results,
               int depth, std::optional<std::size_t> maxElements, int currentDepth,
               std::unordered_set<platform::AXElement>& visited);
  template <class Attempt>
  auto poll(base::Duration timeout, base::Duration pollInterval, Attempt&& attempt) -> decltype(attempt());
  std::shared_ptr<AXUIWrapper> applicationWrapper(int pid);

  AxToolkit& toolkit_;
  PlenumLogger logger_;
  std::atomic<bool> debugLogSelectorDepth_{false};
  std::atomic<bool> debugLogElementIdentities_{false};
};

}  // namespace plenum
