#include "plenum/frame/followed_app.h"

#include <optional>
#include <string>
#include <utility>

namespace plenum {

FollowedApp::FollowedApp(const DetectorStrand& strand, std::shared_ptr<BundleProcessWatcher> watcher)
    : strand_(strand), watcher_(std::move(watcher)) {}

void FollowedApp::follow(std::weak_ptr<const void> owner, PollDriver& poll, std::function<void()> pass,
                         std::function<void(int)> found, std::function<void()> gone) {
  owner_ = std::move(owner);
  poll_ = &poll;
  pass_ = std::move(pass);
  found_ = std::move(found);
  gone_ = std::move(gone);
  strand_.post([this, owner = owner_] {
    if (auto alive = owner.lock()) watch();
  });
}

void FollowedApp::watch() {
  watcher_->onStarted([this, owner = owner_](int pid, std::optional<std::string>, std::optional<std::string>) {
    auto alive = owner.lock();
    if (!alive) return;
    running_ = true;
    found_(pid);
    if (started_) poll_->restart();
  });
  watcher_->onTerminated([this, owner = owner_](int) {
    auto alive = owner.lock();
    if (!alive) return;
    running_ = false;
    ++exits_;
    poll_->pause();
    gone_();
  });
  watcher_->start();
}

void FollowedApp::start(RunAtStart runAtStart) {
  strand_.call([&] {
    started_ = true;
    poll_->start([owner = owner_, pass = pass_] {
      if (auto alive = owner.lock()) pass();
    });
    const bool running = runAtStart == RunAtStart::whenOnline ? watcher_->isOnline() : running_;
    if (running) poll_->restart();
  });
}

void FollowedApp::passNow() const {
  strand_.call([this] { pass_(); });
}

}  // namespace plenum
