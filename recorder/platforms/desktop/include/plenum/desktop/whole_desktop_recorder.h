#pragma once
// WholeDesktopRecorder: the detector through which the host records the
// whole desktop's sound when no meeting was detected. It watches nothing:
// prepareDesktopAudioRecording() makes a pseudo-meeting ("Whole system
// audio", platform "whole-desktop") and returns its id, which the host then
// starts like any detected meeting; the recording is a
// WholeDesktopMeetingRecorder. It sends no meeting events.
//
// Composition: a MeetingPresence (the prepared pseudo-meetings, the latest
// one current), a RecordingSlot (one recording at a time, one recording per
// pseudo-meeting), a ShutdownHold ("whole-desktop-shutdown-hold", 300 s
// scaled, 1 s in test mode), its own strand ("whole-desktop-recorder"),
// through which every host command runs, and the RecordingCommands over
// them.
//
// startRecording records the pseudo-meeting the host named (an older
// prepared one too, with a warning) and refuses a second recording of the
// same one. A stop holds and ends the recording in progress when it names
// that recording's pseudo-meeting; stopAllRecordings also forgets the
// current pseudo-meeting.
// Destruction ends a recording still in progress and releases every held
// one as a time-out, so the host hears "recording-ended" for each.
//
// Thread-safe.

#include <memory>
#include <string>
#include <vector>

#include "plenum/core/meeting_detector.h"
#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/desktop/whole_desktop_meeting_recorder.h"
#include "plenum/frame/detector_strand.h"
#include "plenum/frame/meeting_presence.h"
#include "plenum/frame/recorder_environment.h"
#include "plenum/frame/recording_commands.h"
#include "plenum/frame/recording_slot.h"
#include "plenum/frame/shutdown_hold.h"

namespace plenum {

class WholeDesktopRecorder final : public WholeDesktopDetector,
                                   public std::enable_shared_from_this<WholeDesktopRecorder> {
 public:
  static std::shared_ptr<WholeDesktopRecorder> create(const PlenumDesktopSdkConfig& config,
                                                      const RecorderEnvironment& environment);
  ~WholeDesktopRecorder() override;

  // Nothing to start: the detector only answers the host.
  void start() override {}
  std::string prepareDesktopAudioRecording() override;
  std::vector<std::string> detectedMeetingIds() const override;
  bool startRecording(const std::string& windowId, const std::string& uploadToken,
                      const std::vector<RealtimeEndpoint>& realtimeEndpoints) override;
  void setSystemAudioPermFlag() override { commands_.setSystemAudioPermFlag(); }
  void stopAllRecordings(RecordingStopReason reason) override { commands_.stopAllRecordings(reason); }
  void stopRecording(const std::string& windowId) override { commands_.stopRecording(windowId); }
  void pauseRecording(const std::string& windowId) override { commands_.pauseRecording(windowId); }
  void resumeRecording(const std::string& windowId) override { commands_.resumeRecording(windowId); }
  void uploadRecording(const std::string& windowId) override { commands_.uploadRecording(windowId); }

  // The hold, for diagnosis and tests.
  const ShutdownHold& shutdownHold() const { return *hold_; }

 private:
  WholeDesktopRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment);

  const PlenumDesktopSdkConfig config_;
  const RecorderEnvironment environment_;
  const PlenumLogger logger_;
  const DetectorStrand strand_;
  const std::shared_ptr<ShutdownHold> hold_;
  // On the strand only.
  MeetingPresence presence_;
  RecordingSlot<WholeDesktopMeetingRecorder> slot_;
  RecordingCommands<WholeDesktopMeetingRecorder> commands_;
};

}  // namespace plenum
