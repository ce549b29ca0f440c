#include "plenum/frame/poll_driver.h"

#include "plenum/utils/test_hooks.h"

namespace plenum {
namespace {

base::Duration scaled(base::Duration duration) {
  return applyTestSpeedModifier(std::chrono::duration_cast<std::chrono::nanoseconds>(duration));
}

const char* word(bool value) { return value ? "true" : "false"; }

PollerWithMouseDetection::Dependencies pollerDependencies(const PollDriver::Options& options) {
  PollerWithMouseDetection::Dependencies dependencies;
  dependencies.queue = options.strand;
  dependencies.clock = options.clock;
  dependencies.pointer = options.pointer;
  dependencies.testMode = options.testMode;
  dependencies.testMouseIdleMs = options.testMouseIdleMs;
  return dependencies;
}

}  // namespace

PollDriver::Pass::~Pass() {
  if (driver_) driver_->polling_ = false;
}

PollDriver::PollDriver(Options options)
    : options_(std::move(options)),
      idleInterval_(scaled(options_.idleInterval)),
      poller_(options_.bundleId, scaled(options_.tickInterval), idleInterval_, pollerDependencies(options_)),
      lastPollAt_(options_.clock->monotonicNow()) {}

PollDriver::~PollDriver() { poller_.stopPolling(); }

void PollDriver::start(std::function<void()> pass) { poller_.startPolling(std::move(pass)); }

void PollDriver::restart() { poller_.restartPolling(); }

void PollDriver::pause() { poller_.suspendPolling(); }

void PollDriver::recordingActive(bool active) {
  if (active) {
    poller_.disableBackoff();
  } else {
    poller_.enableBackoff();
  }
}

PollDriver::Pass PollDriver::begin(bool meetingDetected) {
  if (polling_) return {};
  if (options_.isEnteringSleep && options_.isEnteringSleep()) {
    options_.logger.info(options_.sleepingLine.empty() ? "Skipping poll while system is entering sleep"
                                                       : options_.sleepingLine);
    return {};
  }
  if (options_.processId && !options_.processId()) {
    options_.logger.debug(options_.notRunningLine.empty() ? options_.appName + " is not running, skipping poll"
                                                          : options_.notRunningLine);
    return {};
  }
  const auto now = options_.clock->monotonicNow();
  const bool quiet = !meetingDetected && options_.microphoneQuiet && options_.microphoneQuiet();
  if (quiet && now - lastPollAt_ < idleInterval_) return {};
  polling_ = true;
  lastPollAt_ = now;
  options_.logger.debug(options_.pollingLine.empty() ? "Polling " + options_.platformWord + " for meeting..."
                                                     : options_.pollingLine);
  return Pass(this);
}

bool PollDriver::logOpenState(bool titleSignal, bool windowsFound, bool microphone) {
  const bool open = titleSignal || windowsFound || microphone;
  const auto state = std::make_tuple(titleSignal, windowsFound, microphone);
  if (lastLoggedOpenState_ != state) {
    options_.logger.info(options_.platformWord + "OpenSomewhere: " + word(open) + " windows: " + word(titleSignal) +
                         " AX: " + word(windowsFound) + " micOpen: " + word(microphone));
    lastLoggedOpenState_ = state;
  }
  return open;
}

}  // namespace plenum
