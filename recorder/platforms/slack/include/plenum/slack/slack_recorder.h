#pragma once
// SlackRecorder: detects a huddle in the Slack desktop application and
// records it as sound only (WholeDesktopMeetingRecorder: the microphone and
// everything the computer plays). A huddle has no window of its own, so the
// detector needs no accessibility: Slack is in a huddle while one of its
// processes (application id "slack") holds a UDP socket with no connected
// peer and Slack records from the microphone.
//
// Once a second, on the detector's strand ("slack-recorder"), a pass:
//   - counts the consecutive passes in which an announced huddle has the
//     microphone off (a pass with the microphone on starts the count over);
//   - decides: open when the UDP socket is there and, with a huddle
//     announced, fewer than 6 consecutive microphone-off passes were seen,
//     or, with none announced, the microphone is on; a socket that cannot be
//     read is logged and counts as none;
//   - turns the huddle's detection id (a UUID, the meeting's one window id)
//     on when it opens and off when it closes;
//   - announces a new huddle meeting ("meeting-detected", platform "slack",
//     a fresh meeting id) when open and none is announced; when closed, sends
//     "meeting-closed" for the announced one and stops its recording.
//
// The host's commands run on the same strand, so they never overlap a pass.
// startRecording records the announced huddle (an older announced id too,
// with a warning) and refuses a second recording of the same meeting; a
// stop holds and ends the recording in progress by its own token and
// forgets the announced huddle without "meeting-closed", so an open huddle
// is announced again with a new meeting id. The shutdown hold is
// "slack-shutdown-hold" (300 s scaled, 1 s in test mode). Destruction stops
// the passes, ends a recording still in progress and releases every held
// one, so the host hears "recording-ended" for each.
//
// Thread-safe.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenum/capture/mic_activity_detector.h"
#include "plenum/core/meeting_detector.h"
#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/desktop/whole_desktop_meeting_recorder.h"
#include "plenum/frame/detector_strand.h"
#include "plenum/frame/meeting_presence.h"
#include "plenum/frame/recorder_environment.h"
#include "plenum/frame/recorder_loop.h"
#include "plenum/frame/recording_commands.h"
#include "plenum/frame/recording_slot.h"
#include "plenum/frame/shutdown_hold.h"
#include "plenum/slack/udp_socket_probe.h"

namespace plenum {

class SlackRecorder final : public MeetingDetector, public std::enable_shared_from_this<SlackRecorder> {
 public:
  // The application id of Slack's processes (before the test remap).
  static constexpr const char* kApplicationId = "slack";
  // Consecutive microphone-off passes that close an announced huddle.
  static constexpr int kMicOffPassesToClose = 6;

  struct Sources {
    // The microphone evidence; the detector watches from its creation on.
    MicActivitySources microphone;
    std::shared_ptr<UdpSocketProbe> udp;
  };

  static std::shared_ptr<SlackRecorder> create(const PlenumDesktopSdkConfig& config,
                                               const RecorderEnvironment& environment, Sources sources);
  ~SlackRecorder() override;

  // Starts the passes, the first one at once; a second call does nothing.
  void start() override;
  bool startRecording(const std::string& windowId, const std::string& uploadToken,
                      const std::vector<RealtimeEndpoint>& realtimeEndpoints) override;
  void setSystemAudioPermFlag() override { commands_.setSystemAudioPermFlag(); }
  void stopAllRecordings(RecordingStopReason reason) override { commands_.stopAllRecordings(reason); }
  void stopRecording(const std::string& windowId) override { commands_.stopRecording(windowId); }
  void pauseRecording(const std::string& windowId) override { commands_.pauseRecording(windowId); }
  void resumeRecording(const std::string& windowId) override { commands_.resumeRecording(windowId); }
  void uploadRecording(const std::string& windowId) override { commands_.uploadRecording(windowId); }

  // For diagnosis and tests.
  const ShutdownHold& shutdownHold() const { return *hold_; }
  bool huddleOpen() const;

 private:
  SlackRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment, Sources sources);
  void pass();
  bool holdsUnconnectedUdpSocket();

  const PlenumDesktopSdkConfig config_;
  const RecorderEnvironment environment_;
  const PlenumLogger logger_;
  const std::string applicationId_;
  const DetectorStrand strand_;
  const std::shared_ptr<ShutdownHold> hold_;
  const std::shared_ptr<MicActivityDetector> microphone_;
  const std::shared_ptr<UdpSocketProbe> udp_;
  // Made by create(), started by start().
  std::unique_ptr<RecorderLoop> loop_;
  // On the strand only.
  MeetingPresence presence_;
  RecordingSlot<WholeDesktopMeetingRecorder> slot_;
  RecordingCommands<WholeDesktopMeetingRecorder> commands_;
  std::optional<std::string> detectionId_;
  bool huddleOpen_ = false;
  int micOffPasses_ = 0;
};

}  // namespace plenum
