#pragma once
// ZoomBrowserShareWatch: follows the browser during a Zoom recording so a
// tab switch while a browser tab is shared is seen at once. It watches the
// browser's process ("com.google.Chrome", which a test run may remap) and
// observes that process's window title changes over accessibility; each
// change is handed to the recorder's queue, where `onTitleChange` runs.
//
// At most one accessibility observer lives at a time: the previous one is
// stopped before a new one starts. Callbacks hold the watch weakly (and the
// owner's handler is expected to hold its recorder weakly). After end()
// nothing starts again and no queued title change runs.
//
// Thread-safe; the handler runs on `queue`.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/executor.h"
#include "plenum/capture/capture_environment.h"
#include "plenum/logging/plenum_logger.h"

namespace platform {
class Accessibility;
class AXObserver;
}  // namespace platform

namespace plenum {

class BundleProcessWatcher;

class ZoomBrowserShareWatch : public std::enable_shared_from_this<ZoomBrowserShareWatch> {
 public:
  static constexpr const char* kBrowserBundleId = "com.google.Chrome";

  struct Options {
    CaptureEnvironment environment;
    std::shared_ptr<platform::Accessibility> accessibility;
    // The recorder's queue.
    std::shared_ptr<base::Executor> queue;
    std::function<void()> onTitleChange;
    PlenumLogger logger;
  };

  static std::shared_ptr<ZoomBrowserShareWatch> create(Options options);
  ~ZoomBrowserShareWatch();

  // Starts watching the browser's process.
  void start();
  // Stops the observer and the process watch for good.
  void end();

  // The browser's current process.
  std::optional<int> browserPid() const;

  // Observes the process's title changes (refused after end()).
  void startChromeAxObserver(int pid);
  void stopChromeAxObserver();

 private:
  explicit ZoomBrowserShareWatch(Options options);
  void titleChanged();

  const Options options_;
  std::shared_ptr<BundleProcessWatcher> watcher_;
  mutable std::mutex mutex_;
  std::unique_ptr<platform::AXObserver> observer_;
  bool ended_ = false;
};

}  // namespace plenum
