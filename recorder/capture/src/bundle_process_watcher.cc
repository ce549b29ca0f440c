#include "plenum/capture/bundle_process_watcher.h"

#include <algorithm>

#include "platform/workspace.h"

namespace plenum {

std::shared_ptr<BundleProcessWatcher> BundleProcessWatcher::create(const CaptureEnvironment& environment,
                                                                   std::string bundleID,
                                                                   std::shared_ptr<base::Executor> callbackQueue,
                                                                   std::vector<std::string> programFolders) {
  return std::shared_ptr<BundleProcessWatcher>(new BundleProcessWatcher(
      environment, std::move(bundleID), std::move(callbackQueue), std::move(programFolders)));
}

BundleProcessWatcher::BundleProcessWatcher(const CaptureEnvironment& environment, std::string bundleID,
                                           std::shared_ptr<base::Executor> callbackQueue,
                                           std::vector<std::string> programFolders)
    : environment_(environment),
      program_{std::move(bundleID), std::move(programFolders)},
      callbackQueue_(std::move(callbackQueue)) {}

BundleProcessWatcher::~BundleProcessWatcher() = default;

void BundleProcessWatcher::onStarted(StartedHandler handler) {
  std::lock_guard lock(stateLock_);
  startedHandler_ = std::move(handler);
}

void BundleProcessWatcher::onTerminated(TerminatedHandler handler) {
  std::lock_guard lock(stateLock_);
  terminatedHandler_ = std::move(handler);
}

bool BundleProcessWatcher::isOnline() const {
  std::lock_guard lock(stateLock_);
  return currentApp_.has_value();
}

std::optional<int> BundleProcessWatcher::getPID() const {
  std::lock_guard lock(stateLock_);
  return currentApp_ ? std::optional<int>(currentApp_->pid) : std::nullopt;
}

std::vector<int> BundleProcessWatcher::getPIDHistorySnapshot() const {
  std::lock_guard lock(stateLock_);
  return mainPIDHistory_;
}

bool BundleProcessWatcher::matchesBundle(const platform::ProcessInfo& process) const {
  if (!program_.matches(process)) return false;
  // A helper of the application (started by one of its own processes)
  // never counts.
  if (process.parentPid > 1 && process.parentPid != process.pid) {
    auto parent = environment_.processes->process(process.parentPid);
    if (parent && program_.matches(*parent)) return false;
  }
  return true;
}

std::optional<platform::ProcessInfo> BundleProcessWatcher::findRunningApp() const {
  std::vector<platform::ProcessInfo> kept;
  for (auto& process : environment_.processes->running()) {
    if (matchesBundle(process)) kept.push_back(std::move(process));
  }
  if (kept.empty()) return std::nullopt;
  if (environment_.workspace) {
    if (auto front = environment_.workspace->frontmostApplication()) {
      auto active = std::find_if(kept.begin(), kept.end(), [&](const auto& p) { return p.pid == front->pid; });
      if (active != kept.end()) return *active;
    }
  }
  // The latest launch; a process without a start time counts as the
  // distant past.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    using Time = std::chrono::system_clock::time_point;
    return a.startTime.value_or(Time::min()) > b.startTime.value_or(Time::min());
  });
  return kept.front();
}

void BundleProcessWatcher::start() {
  {
    std::lock_guard lock(stateLock_);
    if (observer_) return;
    observer_.emplace();
  }
  std::weak_ptr<BundleProcessWatcher> weak = weak_from_this();
  auto subscription = environment_.processes->observe([weak](const platform::ProcessEvent& event) {
    auto self = weak.lock();
    if (!self) return;
    if (event.kind == platform::ProcessEvent::Kind::launched) {
      self->handleLaunched(event.process);
    } else {
      self->handleTerminated(event.process.pid);
    }
  });
  {
    std::lock_guard lock(stateLock_);
    if (observer_) *observer_ = std::move(subscription);
  }
  if (auto running = findRunningApp()) handleStarted(*running);
}

void BundleProcessWatcher::stop() {
  std::optional<platform::Subscription> observer;
  platform::Subscription pidSource;
  {
    std::lock_guard lock(stateLock_);
    observer = std::move(observer_);
    observer_.reset();
    pidSource = std::move(pidSource_);
    currentApp_.reset();
  }
}

void BundleProcessWatcher::handleLaunched(const platform::ProcessInfo& process) {
  if (!matchesBundle(process)) return;
  handleStarted(process);
}

void BundleProcessWatcher::handleStarted(const platform::ProcessInfo& process) {
  StartedHandler started;
  {
    std::lock_guard lock(stateLock_);
    if (currentApp_) return;  // checked and set in one step
    currentApp_ = process;
    mainPIDHistory_.push_back(process.pid);
    if (mainPIDHistory_.size() > kMaxHistory) {
      mainPIDHistory_.erase(mainPIDHistory_.begin(),
                            mainPIDHistory_.begin() + static_cast<std::ptrdiff_t>(mainPIDHistory_.size() - kMaxHistory));
    }
    started = startedHandler_;
  }
  if (started) {
    auto name = process.name.empty() ? std::nullopt : std::optional<std::string>(process.name);
    auto executable = process.executable.empty() ? std::nullopt : std::optional<std::string>(process.executable);
    callbackQueue_->async([started, pid = process.pid, name, executable] { started(pid, name, executable); });
  }
  auto watch = environment_.processes->watchExit(process.pid, [weak = weak_from_this(), pid = process.pid] {
    if (auto self = weak.lock()) self->handleTerminated(pid);
  });
  std::lock_guard lock(stateLock_);
  if (currentApp_ && currentApp_->pid == process.pid) {
    pidSource_ = std::move(watch);
  }
}

void BundleProcessWatcher::handleTerminated(int pid) {
  TerminatedHandler terminated;
  platform::Subscription pidSource;
  {
    std::lock_guard lock(stateLock_);
    if (!currentApp_ || currentApp_->pid != pid) return;
    currentApp_.reset();
    pidSource = std::move(pidSource_);
    terminated = terminatedHandler_;
  }
  if (terminated) callbackQueue_->async([terminated, pid] { terminated(pid); });
}

}  // namespace plenum
