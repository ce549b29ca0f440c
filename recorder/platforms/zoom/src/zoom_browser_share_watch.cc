#include "plenum/zoom/zoom_browser_share_watch.h"

#include "platform/accessibility.h"
#include "plenum/capture/bundle_process_watcher.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {

std::shared_ptr<ZoomBrowserShareWatch> ZoomBrowserShareWatch::create(Options options) {
  auto watch = std::shared_ptr<ZoomBrowserShareWatch>(new ZoomBrowserShareWatch(std::move(options)));
  std::weak_ptr<ZoomBrowserShareWatch> weak = watch;
  watch->watcher_->onStarted([weak](int pid, auto, auto) {
    if (auto self = weak.lock()) self->startChromeAxObserver(pid);
  });
  watch->watcher_->onTerminated([weak](int) {
    if (auto self = weak.lock()) self->stopChromeAxObserver();
  });
  return watch;
}

ZoomBrowserShareWatch::ZoomBrowserShareWatch(Options options)
    : options_(std::move(options)),
      watcher_(BundleProcessWatcher::create(options_.environment, remapBundleIdForTest(kBrowserBundleId), options_.queue)) {}

ZoomBrowserShareWatch::~ZoomBrowserShareWatch() { end(); }

void ZoomBrowserShareWatch::start() {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
  }
  watcher_->start();
}

void ZoomBrowserShareWatch::end() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  stopChromeAxObserver();
  watcher_->stop();
}

std::optional<int> ZoomBrowserShareWatch::browserPid() const { return watcher_->getPID(); }

void ZoomBrowserShareWatch::startChromeAxObserver(int pid) {
  stopChromeAxObserver();
  std::weak_ptr<ZoomBrowserShareWatch> weak = weak_from_this();
  auto queue = options_.queue;
  auto created = options_.accessibility->createObserver(pid, [weak, queue](const platform::AXElement&, const std::string&) {
    queue->async([weak] {
      if (auto self = weak.lock()) self->titleChanged();
    });
  });
  if (!created) {
    options_.logger.error("Chrome AXObserver create failed: " + std::to_string(static_cast<int>(created.error())));
    return;
  }
  auto observer = std::move(created).value();
  if (auto added = observer->addNotification(options_.accessibility->application(pid), "AXTitleChanged"); !added) {
    options_.logger.error("Chrome AXObserver add notification failed: " + std::to_string(static_cast<int>(added.error())));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;  // the observer goes with this scope
    observer_ = std::move(observer);
  }
  options_.logger.info("Started Chrome AXObserver for tab-change detection on PID " + std::to_string(pid));
}

void ZoomBrowserShareWatch::stopChromeAxObserver() {
  std::unique_ptr<platform::AXObserver> stopped;
  {
    std::lock_guard lock(mutex_);
    stopped = std::move(observer_);
  }
  if (!stopped) return;
  stopped.reset();
  options_.logger.info("Stopped Chrome AXObserver");
}

void ZoomBrowserShareWatch::titleChanged() {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
  }
  if (options_.onTitleChange) options_.onTitleChange();
}

}  // namespace plenum
