#pragma once
// What the detectors that follow one application's (or browser's) process
// and its microphone share about their poll loop.

#include <memory>
#include <string>

#include "plenum/capture/bundle_process_watcher.h"
#include "plenum/capture/mic_activity_detector.h"
#include "plenum/frame/poll_driver.h"
#include "plenum/frame/recorder_environment.h"

namespace plenum {

// The poll driver of such a detector: `named` (its application id, names,
// logger, strand and, when set, its own skip lines) with the environment's clock,
// pointer and sleep signal, 1 s ticks and a 60 s idle interval, test mode
// (with the harness's idle time of the user, when the environment has it),
// the watcher's process as the running check, and the idle skip while
// microphone monitoring is on (`micMonitoringEnabled`), the microphone's
// detector healthy and the microphone off.
std::unique_ptr<PollDriver> makeFollowedAppPoll(PollDriver::Options named, const RecorderEnvironment& environment,
                                                std::shared_ptr<BundleProcessWatcher> watcher,
                                                std::shared_ptr<MicActivityDetector> microphone,
                                                bool micMonitoringEnabled);

// Logs "Mic turned on, SKIPPING <what> UI tree dump" each time the
// microphone turns on.
void logMicTurningOn(MicActivityDetector& microphone, const PlenumLogger& logger, const std::string& what);

}  // namespace plenum
