#include "plenum/frame/recorder_loops.h"

#include "plenum/frame/media_router.h"
#include "plenum/frame/recording_session.h"

namespace plenum {

RecorderLoops::RecorderLoops(const RecordingSession& session)
    : queue_(session.strand().queue()), router_(session.router()) {}

void RecorderLoops::start(base::Duration interval, std::function<bool()> step) {
  auto loop = std::make_unique<RecorderLoop>(queue_, interval, [router = router_, step = std::move(step)] {
    auto routing = router.lock();
    return routing && routing->isRecording() && step();
  });
  loop->start(interval);
  loops_.push_back(std::move(loop));
}

void RecorderLoops::stop() {
  for (const auto& loop : loops_) loop->stop();
  loops_.clear();
}

}  // namespace plenum
