#pragma once
// RecordingSlot: the recording a detector is making, at most one at a time,
// and the meetings it recorded lately.
//
// start() makes a recording the active one and starts it; when the start
// throws, the recording is taken out again and abandoned (its bridge ended),
// and the error goes on to the host: a failed start leaves nothing behind.
// stop() takes the active recording out by its own token, hands it to the
// shutdown hold and ends it. The host's stop, pause and resume name a
// meeting: their forms with a meeting id act only when the active recording
// is of that meeting, so a command for another detector's (or another
// browser's) recording never reaches this one. The forms without an id serve
// the detector's own closes and stop-all.
//
// The activity listener hears true when a recording starts and false when
// it stops or its start fails; a detector's poll driver follows it to turn
// its back-off off and on, so back-off changes only then.
//
// The recorder type provides end(RecordingStopReason), pause(), resume() and
// latch() (its shared_ptr<RecordingEndedLatch>). Not thread-safe: it lives on
// its detector's strand.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plenum/core/meeting.h"
#include "plenum/frame/recording_ended_latch.h"
#include "plenum/frame/recording_token.h"
#include "plenum/frame/shutdown_hold.h"

namespace plenum {

template <class Recorder>
class RecordingSlot {
 public:
  // How many recorded meeting ids are remembered.
  static constexpr std::size_t kRememberedRecordings = 64;

  struct Recording {
    RecordingToken token;
    std::shared_ptr<Meeting> meeting;  // the meeting being recorded
    std::shared_ptr<Recorder> recorder;
  };

  explicit RecordingSlot(std::function<void(bool recording)> onActivity = {}) : onActivity_(std::move(onActivity)) {}

  const std::optional<Recording>& active() const { return active_; }
  // The active recording is of this meeting.
  bool isRecording(std::string_view meetingId) const { return active_ && active_->meeting->meetingId() == meetingId; }
  // A recording of this meeting started lately (and did not fail to start).
  bool wasRecorded(std::string_view meetingId) const {
    return std::find(recorded_.begin(), recorded_.end(), meetingId) != recorded_.end();
  }

  // Makes `recording` the active one (the slot must be empty) and calls
  // start(recorder). When that throws: the recording is taken out,
  // abandon(recorder) runs (it must not throw), the listener hears false and
  // the error is rethrown.
  template <class Start, class Abandon>
  void start(Recording recording, Start&& start, Abandon&& abandon) {
    const std::string meetingId = recording.meeting->meetingId();
    active_ = std::move(recording);
    remember(meetingId);
    notify(true);
    try {
      start(*active_->recorder);
    } catch (...) {
      auto failed = std::move(active_);
      active_.reset();
      forget(meetingId);
      abandon(*failed->recorder);
      notify(false);
      throw;
    }
  }

  // Takes the active recording of `meetingId` out, holds it and ends it.
  // False when none is active or it records another meeting.
  bool stop(ShutdownHold& hold, RecordingStopReason reason, std::string_view meetingId) {
    return isRecording(meetingId) && stop(hold, reason);
  }
  // Pauses or resumes the active recording of `meetingId`; false when none.
  bool pause(std::string_view meetingId) {
    if (!isRecording(meetingId)) return false;
    pause();
    return true;
  }
  bool resume(std::string_view meetingId) {
    if (!isRecording(meetingId)) return false;
    resume();
    return true;
  }

  // Takes the active recording out, holds it and ends it. False when none.
  bool stop(ShutdownHold& hold, RecordingStopReason reason) {
    if (!active_) return false;
    Recording stopped = std::move(*active_);
    active_.reset();
    hold.hold(stopped.token, {stopped.meeting->meetingId(), stopped.recorder, stopped.recorder->latch()});
    stopped.recorder->end(reason);
    notify(false);
    return true;
  }

  void pause() {
    if (active_) active_->recorder->pause();
  }
  void resume() {
    if (active_) active_->recorder->resume();
  }

 private:
  void notify(bool recording) {
    if (onActivity_) onActivity_(recording);
  }
  void remember(const std::string& meetingId) {
    recorded_.push_back(meetingId);
    if (recorded_.size() > kRememberedRecordings) recorded_.pop_front();
  }
  void forget(const std::string& meetingId) {
    auto it = std::find(recorded_.rbegin(), recorded_.rend(), meetingId);
    if (it != recorded_.rend()) recorded_.erase(std::next(it).base());
  }

  std::function<void(bool)> onActivity_;
  std::optional<Recording> active_;
  std::deque<std::string> recorded_;
};

}  // namespace plenum
