#include "plenum/capture/mic_activity_detector.h"

#include <algorithm>
#include <cstdlib>

namespace plenum {

namespace {

using namespace std::chrono_literals;

constexpr auto kTestModeInterval = 200ms;

const char* flagText(bool value) { return value ? "true" : "false"; }

bool contains(const std::optional<std::vector<std::string>>& list, const std::string& entry) {
  return list && std::find(list->begin(), list->end(), entry) != list->end();
}

}  // namespace

bool MicActivityDetector::isMicMonitoringEnabled(bool testMode) {
  return testMode || std::getenv("PLENUM_DISABLE_MIC_MONITOR") == nullptr;
}

std::shared_ptr<MicActivityDetector> MicActivityDetector::create(const CaptureEnvironment& environment,
                                                                 MicActivitySources sources, const std::string&,
                                                                 ApplicationProgram program) {
  std::shared_ptr<MicActivityDetector> detector(
      new MicActivityDetector(environment, std::move(sources), std::move(program)));
  detector->begin();
  return detector;
}

std::shared_ptr<MicActivityDetector> MicActivityDetector::create(const CaptureEnvironment& environment,
                                                                 MicActivitySources sources, const std::string& label,
                                                                 const std::string& bundleId) {
  return create(environment, std::move(sources), label, ApplicationProgram{bundleId, {}});
}

MicActivityDetector::MicActivityDetector(const CaptureEnvironment& environment, MicActivitySources sources,
                                         ApplicationProgram program)
    : logger_(environment.logger("MicActivityDetector")),
      sources_(std::move(sources)),
      queue_(environment.queue("MicActivityDetectorQueue")),
      program_(std::move(program)),
      platformName_(program_.attributionId()),
      micAttribution_(micAttribution(program_)),
      usesLogMonitor_(!(sources_.halMonitor && sources_.halMonitor->isSupported())) {}

MicActivityDetector::~MicActivityDetector() {
  std::optional<base::Uuid> log, hal;
  {
    std::lock_guard lock(mutex_);
    monitoring_ = false;
    log = subscriptionId_;
    hal = halSubscriptionId_;
  }
  testModeTask_.cancel();
  if (log && sources_.logMonitor) sources_.logMonitor->unsubscribe(*log);
  if (hal && sources_.halMonitor) sources_.halMonitor->unsubscribe(*hal);
}

void MicActivityDetector::begin() {
  std::weak_ptr<MicActivityDetector> weak = weak_from_this();
  // The harness stands for the monitors only when the caller hands its
  // state over; otherwise the monitors answer in test mode too.
  if (sources_.testMode && sources_.readDiagnosticState) {
    logger_.info("Starting test mode mic monitoring...");
    // Only the passes, one at a time on the queue, keep the next pass's
    // handle: the first may run before this call returns.
    queue_->async([weak] {
      if (auto self = weak.lock()) self->testModePass();
    });
    return;
  }
  // The same switch as the meeting detectors': in test mode the variable
  // counts for neither.
  if (!isMicMonitoringEnabled(sources_.testMode)) {
    logger_.info("Mic monitoring disabled via PLENUM_DISABLE_MIC_MONITOR");
    std::lock_guard lock(mutex_);
    monitoring_ = false;
    ready_ = false;
    healthState_ = HealthState::error;
    return;
  }
  if (usesLogMonitor_) {
    if (sources_.logMonitor) {
      auto id = sources_.logMonitor->subscribe([weak](const std::vector<std::string>& list) {
        if (auto self = weak.lock()) self->deliver(&MicActivityDetector::logAttributions_, list);
      });
      std::lock_guard lock(mutex_);
      subscriptionId_ = id;
    }
  } else {
    logger_.info("Mic monitoring is sound-server-only for " + platformName_);
  }
  if (sources_.halMonitor && sources_.halMonitor->isSupported()) {
    auto id = sources_.halMonitor->subscribe(program_, [weak](const std::vector<std::string>& list) {
      if (auto self = weak.lock()) self->deliver(&MicActivityDetector::halAttributions_, list);
    });
    std::lock_guard lock(mutex_);
    halSubscriptionId_ = id;
  }
}

void MicActivityDetector::setStateChangeCallback(StateChangeCallback callback) {
  {
    std::lock_guard lock(mutex_);
    stateChangeCallback_ = std::move(callback);
  }
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->tellMissedChange();
  });
}

void MicActivityDetector::tellMissedChange() {
  StateChangeCallback callback;
  bool previous = false;
  {
    std::lock_guard lock(mutex_);
    if (!monitoring_ || !ready_ || !stateChangeCallback_ || status_ == toldOn_) return;
    previous = std::exchange(toldOn_, status_);
    callback = stateChangeCallback_;
  }
  callback(previous, !previous);
}

bool MicActivityDetector::isMicOn() const {
  std::lock_guard lock(mutex_);
  return ready_ && status_;
}

bool MicActivityDetector::isMicPossiblyOn() const {
  std::lock_guard lock(mutex_);
  return ready_ && (status_ || failedOnce_);
}

bool MicActivityDetector::isHealthy() const {
  std::lock_guard lock(mutex_);
  return healthState_ == HealthState::ok;
}

void MicActivityDetector::deliver(std::optional<std::vector<std::string>> MicActivityDetector::*source,
                                  std::vector<std::string> attributions) {
  queue_->async([weak = weak_from_this(), source, attributions = std::move(attributions)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      self.get()->*source = std::move(attributions);
    }
    self->recomputeState();
  });
}

void MicActivityDetector::recomputeState() {
  MicSourceHealth logHealth = MicSourceHealth::error;
  bool logFailed = false;
  bool logReady = false;
  if (usesLogMonitor_ && sources_.logMonitor) {
    logHealth = sources_.logMonitor->healthState();
    logFailed = sources_.logMonitor->failedOnce();
    logReady = sources_.logMonitor->ready();
  }
  const bool halUsable = sources_.halMonitor && sources_.halMonitor->isSupported() && sources_.halMonitor->ready() &&
                         sources_.halMonitor->healthState() == MicSourceHealth::ok;

  bool synthetic = false, changed = false, previous = false, current = false;
  std::string detail;
  StateChangeCallback callback;
  {
    std::lock_guard lock(mutex_);
    if (!monitoring_) return;
    healthState_ = halUsable || logHealth == MicSourceHealth::ok ? HealthState::ok : HealthState::error;
    // Once the log source has failed, the microphone may have been missed:
    // that stays so for the rest of the process, recovered or not.
    failedOnce_ = failedOnce_ || logFailed;
    const bool wasReady = ready_;
    if (!ready_ && (halUsable || logReady)) ready_ = true;
    const bool logOn = contains(logAttributions_, micAttribution_);
    const bool halOn = halUsable && contains(halAttributions_, micAttribution_);
    previous = status_;
    current = logOn || halOn;
    status_ = current;
    detail = std::string("log=") + flagText(logOn) + " hal=" + flagText(halOn) + " halUsable=" + flagText(halUsable);
    synthetic = current && ready_ && !wasReady;
    changed = wasReady && current != previous;
    callback = stateChangeCallback_;
    if (callback && (synthetic || changed)) toldOn_ = current;
  }
  if (synthetic) {
    logger_.info("Mic already on at startup, firing synthetic false->true event for " + platformName_ + " (" + detail +
                 ")");
    if (callback) callback(false, true);
  } else if (changed) {
    logger_.info("Mic status for " + platformName_ + " transitioning from " + flagText(previous) + " -> " +
                 flagText(current) + " (" + detail + ")");
    if (callback) callback(previous, current);
  }
}

void MicActivityDetector::testModePass() {
  auto state = sources_.readDiagnosticState ? sources_.readDiagnosticState() : std::nullopt;
  if (state) {
    std::optional<std::pair<bool, bool>> transition;
    StateChangeCallback callback;
    {
      std::lock_guard lock(mutex_);
      if (!monitoring_) return;
      healthState_ = state->micHealthState == std::string("ok") ? HealthState::ok : HealthState::error;
      if (state->micActive && *state->micActive != status_) {
        const bool old = std::exchange(status_, *state->micActive);
        if (ready_) transition = std::make_pair(old, status_);
      }
      if (!ready_) {
        ready_ = true;
        if (status_) transition = std::make_pair(false, true);
      }
      callback = stateChangeCallback_;
      if (transition && callback) toldOn_ = transition->second;
    }
    if (transition && callback) callback(transition->first, transition->second);
  }
  testModeTask_ = queue_->asyncAfter(kTestModeInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->testModePass();
  });
}

}  // namespace plenum
