#pragma once
// RecorderReports: the done and error reports of an in-meeting recorder,
// wired to the detector that started it the same way for every platform.
// Done releases the recording's shutdown hold by its token ("done"); an
// error stops every recording of the detector (reason error) on the
// detector's strand. Each logs its life-cycle line first. Neither keeps the
// hold, the strand's queue or the detector alive: a report that comes after
// they went only logs.

#include <functional>
#include <memory>
#include <utility>

#include "base/executor.h"
#include "plenum/core/meeting.h"
#include "plenum/frame/detector_strand.h"
#include "plenum/frame/recording_token.h"
#include "plenum/frame/shutdown_hold.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

struct RecorderReports {
  std::function<void()> onDone;
  std::function<void()> onError;
};

// The reports of the recording `token`. `stopAll` is the detector's own
// stop of every recording, run on `strand` (the detector's). `recorderName`
// begins the life-cycle lines: "<recorderName> done callback called".
template <class Detector>
RecorderReports recorderReports(const PlenumLogger& logger, const std::shared_ptr<ShutdownHold>& hold,
                                RecordingToken token, const DetectorStrand& strand, std::weak_ptr<Detector> detector,
                                void (Detector::*stopAll)(RecordingStopReason),
                                const std::string& recorderName = "Recorder") {
  std::weak_ptr<ShutdownHold> weakHold = hold;
  std::weak_ptr<base::Executor> queue = strand.queue();
  return {[logger, weakHold, token, recorderName] {
            logger.info("LIFECYCLE: STOP RECORDING | " + recorderName + " done callback called");
            if (auto h = weakHold.lock()) h->releaseAsync(token, "done");
          },
          [logger, queue, detector = std::move(detector), stopAll, recorderName] {
            logger.info("LIFECYCLE: STOP RECORDING | " + recorderName + " error callback called");
            if (detector.expired()) return;
            if (auto q = queue.lock()) {
              q->async([detector, stopAll] {
                if (auto d = detector.lock()) ((*d).*stopAll)(RecordingStopReason::error);
              });
            }
          }};
}

}  // namespace plenum
