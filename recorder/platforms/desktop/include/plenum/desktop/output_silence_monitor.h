#pragma once
// OutputSilenceMonitor: while a whole-desktop recording runs, once a second
// (real seconds, not scaled for tests) it reads whether the computer's sound
// output is silent and tells the core whether the far stream (the computer's
// audio) is audible: false when silent, true when audible or when the output
// cannot be read. The core is told only when that changes (the bridge drops
// repeats).
//
// Its state lives on its own queue ("whole-desktop-meeting-recorder.
// system-output-volume"); start() and stop() wait for that queue, so they
// must not be called from it. A second start() does nothing; stop() forgets
// the last reading. Thread-safe.

#include <functional>
#include <memory>
#include <optional>

#include "plenum/frame/detector_strand.h"
#include "plenum/frame/recorder_environment.h"
#include "plenum/frame/recorder_loop.h"

namespace plenum {

class OutputSilenceMonitor {
 public:
  OutputSilenceMonitor(const RecorderEnvironment& environment, PlenumLogger logger,
                       std::function<void(bool farStreamActive)> report);
  ~OutputSilenceMonitor();

  void start();
  void stop();

  struct State;

 private:
  const DetectorStrand queue_;
  const std::shared_ptr<State> state_;
  std::unique_ptr<RecorderLoop> loop_;  // on the queue
};

}  // namespace plenum
