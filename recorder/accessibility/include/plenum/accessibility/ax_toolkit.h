#pragma once
// AxToolkit: what every part of the recorder's accessibility toolkit shares:
// the desktop services it works through, the Chromium guard, the attribute
// call counter, the element-wrapper factory with its cache, the scraping
// service and the mouse. The process entry builds one and hands it down;
// tests build theirs over the simulated desktop.
//
// Wrappers made by the toolkit keep it alive; shutdown() empties the wrapper
// cache (which holds wrappers), stops the counter's report and must be
// called before the last reference goes. Thread-safe.

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

#include "base/executor.h"
#include "platform/ax_element.h"
#include "plenum/accessibility/attribute_call_counter.h"

namespace platform {
class Accessibility;
class ScreenCapture;
class Processes;
class SyntheticPointer;
class SyntheticKeyboard;
class Workspace;
class WindowStack;
}  // namespace platform

namespace plenum {

class AXUIWrapper;
class ChromiumAxGuard;
class LogContext;
class MouseSimulation;
class Sleeper;
class UiScrapingService;
class WrapperCache;

struct AxToolkitServices {
  std::shared_ptr<platform::Accessibility> accessibility;
  // Windows and displays (the screen-capture service lists them).
  std::shared_ptr<platform::ScreenCapture> screens;
  std::shared_ptr<platform::Processes> processes;
  std::shared_ptr<platform::SyntheticPointer> pointer;
  // Which window a click at a point reaches; without it no pointer click
  // is known to reach its element.
  std::shared_ptr<platform::WindowStack> windowStack;
  std::shared_ptr<platform::SyntheticKeyboard> keyboard;
  std::shared_ptr<platform::Workspace> workspace;
  std::shared_ptr<LogContext> log;
  // How synchronous roads pause, and the clock of their deadlines.
  std::shared_ptr<Sleeper> sleeper;
  // The attribute call counter's serial queue.
  std::shared_ptr<base::Executor> counterQueue;
  // Where diagnostic traces are printed (selector trace, cache statistics);
  // standard output when empty.
  std::function<void(std::string_view)> printLine;
};

struct AxToolkitOptions {
  // Test mode (TEST_MODE): window groups are seen through.
  bool testMode = false;
  AttributeCallReportSwitches reports;
  // Most wrappers the wrapper cache keeps.
  std::size_t wrapperCacheCapacity = 4096;
};

class AxToolkit : public std::enable_shared_from_this<AxToolkit> {
 public:
  static std::shared_ptr<AxToolkit> create(AxToolkitServices services, AxToolkitOptions options = {});
  ~AxToolkit();
  AxToolkit(const AxToolkit&) = delete;
  AxToolkit& operator=(const AxToolkit&) = delete;

  void shutdown();

  const AxToolkitServices& services() const { return services_; }
  const AxToolkitOptions& options() const { return options_; }
  ChromiumAxGuard& guard() const { return *guard_; }
  AttributeCallCounter& calls() const { return *calls_; }
  WrapperCache& wrapperCache() const { return *cache_; }
  UiScrapingService& scraping() const { return *scraping_; }
  MouseSimulation& mouse() const { return *mouse_; }
  Sleeper& sleeper() const { return *services_.sleeper; }

  // The wrapper factory: the cached wrapper of the element while wrapper
  // caching is on, else the wrapper that holds the element's values in the
  // calling thread's traversal scope, else a new one. Children, parents and
  // applications are wrapped through it.
  std::shared_ptr<AXUIWrapper> wrap(const platform::AXElement& element);
  // Always a new wrapper.
  std::shared_ptr<AXUIWrapper> newWrapper(const platform::AXElement& element);
  void setWrapperCaching(bool on);
  bool wrapperCaching() const { return wrapperCaching_; }

  // The selector trace switch (off at start).
  void setSelectorLogging(bool on) { selectorLogging_ = on; }
  bool selectorLogging() const { return selectorLogging_; }
  void print(std::string_view line) const;

 private:
  AxToolkit(AxToolkitServices services, AxToolkitOptions options);

  AxToolkitServices services_;
  AxToolkitOptions options_;
  std::unique_ptr<ChromiumAxGuard> guard_;
  std::unique_ptr<AttributeCallCounter> calls_;
  std::unique_ptr<WrapperCache> cache_;
  std::unique_ptr<UiScrapingService> scraping_;
  std::unique_ptr<MouseSimulation> mouse_;
  std::atomic<bool> wrapperCaching_{false};
  std::atomic<bool> selectorLogging_{false};
};

}  // namespace plenum
