#include "plenum/frame/followed_app_poll.h"

#include <utility>

#include "plenum/utils/test_hooks.h"

namespace plenum {

std::unique_ptr<PollDriver> makeFollowedAppPoll(PollDriver::Options named, const RecorderEnvironment& environment,
                                                std::shared_ptr<BundleProcessWatcher> watcher,
                                                std::shared_ptr<MicActivityDetector> microphone,
                                                bool micMonitoringEnabled) {
  PollDriver::Options options = std::move(named);
  options.clock = environment.capture.clock;
  options.tickInterval = std::chrono::seconds(1);
  options.idleInterval = std::chrono::seconds(60);
  options.pointer = environment.pointer;
  options.testMode = isTestMode();
  options.testMouseIdleMs = environment.testMouseIdleMs;
  options.isEnteringSleep = environment.isEnteringSleep;
  options.processId = [watcher = std::move(watcher)] { return watcher->getPID(); };
  options.microphoneQuiet = [microphone = std::move(microphone), micMonitoringEnabled] {
    return micMonitoringEnabled && microphone->isHealthy() && !microphone->isMicOn();
  };
  return std::make_unique<PollDriver>(std::move(options));
}

void logMicTurningOn(MicActivityDetector& microphone, const PlenumLogger& logger, const std::string& what) {
  microphone.setStateChangeCallback([logger, line = "Mic turned on, SKIPPING " + what + " UI tree dump"](
                                        bool previous, bool current) {
    if (!previous && current) logger.info(line);
  });
}

}  // namespace plenum
