#pragma once
// RecordingCommands: the host's recording commands of one detector, run on
// the detector's strand over its RecordingSlot and ShutdownHold, with its
// life-cycle lines (RecordingCommandLines).
//
//   - stopRecording, pauseRecording and resumeRecording name a meeting and
//     act only on the active recording of that meeting: a stop logs the
//     "stopRecording called" line and runs the detector's own stop of it
//     (`stopNamed`); any other id logs the "Ignoring stopRecording" line (a
//     pause or resume, nothing) and changes nothing.
//   - stopAllRecordings, with a recording active, runs the detector's
//     `closeMeeting`, then holds and ends the recording with the reason.
//   - uploadRecording only logs its no-op line.
//   - stopOnClose(), when the detector closes the meeting being recorded,
//     logs the close line and holds and ends the recording.
//   - admit() runs the checks of a start by meeting id (admitRecent() those
//     of a detector that records an older recent meeting as itself), and
//     record() starts
//     the recording in the slot: a new token, the recorder's done report
//     releasing its hold, its error report stopping every recording (reason
//     error) on the strand while the detector lives, the start with the
//     system-audio permission and the slot's rollback of a failed start.
//
// What stays the detector's: how it refreshes its evidence before a start,
// which recorder it makes, and what a stop of one or of every recording
// closes (`stopNamed`, `closeMeeting`).
//
// A member of its detector, declared after the strand, hold and slot it
// refers to, which outlive it. The commands are thread-safe (they run on the
// strand, inline when already there); admit(), admitRecent(), record(),
// stopOnClose() and stopAll() are for the strand only.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "plenum/core/meeting.h"
#include "plenum/frame/detector_strand.h"
#include "plenum/frame/lifecycle_lines.h"
#include "plenum/frame/meeting_presence.h"
#include "plenum/frame/recorder_reports.h"
#include "plenum/frame/recording_command_lines.h"
#include "plenum/frame/recording_slot.h"
#include "plenum/frame/shutdown_hold.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

template <class Recorder>
class RecordingCommands {
 public:
  struct Options {
    const DetectorStrand& strand;
    PlenumLogger logger;
    std::shared_ptr<ShutdownHold> hold;
    RecordingSlot<Recorder>& slot;
    RecordingCommandLines lines;
    // Stops the active recording of the meeting a stopRecording named.
    std::function<void()> stopNamed;
    // Closes what the detector holds before every recording is stopped.
    std::function<void()> closeMeeting;
  };

  explicit RecordingCommands(Options options) : o_(std::move(options)) {}
  RecordingCommands(const RecordingCommands&) = delete;
  RecordingCommands& operator=(const RecordingCommands&) = delete;

  const RecordingCommandLines& lines() const { return o_.lines; }

  void setSystemAudioPermFlag() {
    o_.strand.call([this] { hasSystemAudioPermission_ = true; });
  }
  void stopAllRecordings(RecordingStopReason reason) {
    o_.strand.call([&] { stopAll(reason); });
  }
  void stopRecording(const std::string& windowId) {
    o_.strand.call([&] {
      if (!o_.slot.isRecording(windowId)) {
        o_.lines.stopIgnored(o_.logger, windowId);
        return;
      }
      o_.lines.stopCalled(o_.logger, windowId);
      o_.stopNamed();
    });
  }
  void pauseRecording(const std::string& windowId) {
    o_.strand.call([&] { o_.slot.pause(windowId); });
  }
  void resumeRecording(const std::string& windowId) {
    o_.strand.call([&] { o_.slot.resume(windowId); });
  }
  void uploadRecording(const std::string& windowId) const { o_.lines.uploadNoop(o_.logger, windowId); }

  // The detected meeting of `presence` that the host may record as
  // `windowId`: null when none is detected, or (with the skip line) when
  // `windowId` is no recent meeting; throws the refusals when that meeting
  // was recorded lately or is not the detected one.
  std::shared_ptr<Meeting> admit(const MeetingPresence& presence, const std::string& windowId) const {
    auto current = presence.detected();
    if (!current) return nullptr;
    if (!presence.recent(windowId)) {
      o_.lines.skipStart(o_.logger, windowId, presence.describeRecent());
      return nullptr;
    }
    if (o_.slot.wasRecorded(windowId)) o_.lines.refuseReRecording(o_.logger);
    if (current->meetingId() != windowId) o_.lines.refuseWindowIdMismatch(o_.logger, windowId, current->meetingId());
    return current;
  }

  // The recent meeting of `presence` named `windowId`, which the host may
  // record although a newer one is detected (with the mismatch warning):
  // null when none is detected, or (with the skip line naming the detected
  // one) when `windowId` is no recent meeting; throws the re-recording
  // refusal when it was recorded lately. Its lines are the common texts.
  std::shared_ptr<Meeting> admitRecent(const MeetingPresence& presence, const std::string& windowId) const {
    const auto& current = presence.detected();
    if (!current) return nullptr;
    auto named = presence.recent(windowId);
    if (!named) {
      plenum::warnSkipStart(o_.logger, windowId, current->meetingId());
      return nullptr;
    }
    if (o_.slot.wasRecorded(windowId)) plenum::refuseReRecording(o_.logger);
    if (current->meetingId() != windowId) plenum::warnWindowIdMismatch(o_.logger, windowId, current->meetingId());
    return named;
  }

  // Records `meeting` with the recorder make(RecorderReports) returns. The
  // host stops every recording before a start; one still running here is
  // stopped rather than lost. `owner` is the detector these commands belong
  // to. Throws what the recorder's start throws (the slot is empty again).
  template <class Make>
  void record(const std::shared_ptr<const void>& owner, std::shared_ptr<Meeting> meeting, Make&& make) {
    o_.slot.stop(*o_.hold, RecordingStopReason::standard);
    const RecordingToken token = RecordingToken::next();
    // Shares the owner's life: the error report acts only while it lives.
    const std::shared_ptr<RecordingCommands> self(owner, this);
    std::shared_ptr<Recorder> recorder = make(recorderReports(o_.logger, o_.hold, token, o_.strand,
                                                              std::weak_ptr<RecordingCommands>(self),
                                                              &RecordingCommands::stopAll, o_.lines.recorderName()));
    o_.slot.start({token, std::move(meeting), std::move(recorder)},
                  [this](Recorder& r) { r.start(hasSystemAudioPermission_); }, [](Recorder& r) { r.abandon(); });
  }

  // The detector closed the meeting: a recording in progress is held and
  // ended with `reason` after the close line; nothing without one.
  void stopOnClose(RecordingStopReason reason) {
    if (!o_.slot.active()) return;
    o_.lines.meetingClosed(o_.logger);
    o_.slot.stop(*o_.hold, reason);
  }

  // stopAllRecordings on the strand.
  void stopAll(RecordingStopReason reason) {
    if (!o_.slot.active()) return;
    o_.closeMeeting();
    o_.slot.stop(*o_.hold, reason);
  }

 private:
  Options o_;
  // On the strand only.
  bool hasSystemAudioPermission_ = false;
};

}  // namespace plenum
