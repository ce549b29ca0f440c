#pragma once
// ZoomMeetingRecorder: records one meeting of the Zoom desktop client, from
// the host's start until the core library reports the recording done.
//
// Life: create() builds the recording session (the core's bot and
// controller start) and the recording's scraper; start() fetches the call
// setup (platform "zoom") and hands it over — a call setup that cannot be
// handed over fails the start — and, when the call setup carries a chat
// message, queues it for the meeting's chat. When the core joins, the join
// work on the recorder's strand ("zoom-meeting-recorder") tells the core
// whether the local user is muted, starts the core recording and the media
// router, queues the capture set-up, starts the microphone (the client's
// process as the target), takes the start UI dump and starts three loops:
//
//   frame sync  every 0.5 s: participants, tiles and the active speaker
//               (ZoomParticipantSync), then the mute sync
//   status      every 1 s: the meeting's title ("meeting-updated")
//   UI dump     every 60 s, the first a minute after the join
//
// Screen sharing (ZoomScreenShareTracker): the participant sync's remote
// share, and once a second and after every capture set-up the local share,
// which drives the recording's screen-share capture (created on join) and
// tells the core whether any share is on; a browser title change runs the
// same while a share may be a browser tab (unless the Chromium guard is off).
//
// The capture set-up runs on the strand after every change of the meeting's
// windows (updateMainWindows) and on join: window video of the windows
// windowsToCapture() picks (with the client's audio), or the computer's
// audio in an audio-only recording or when no window is left
// ("media-capture-status" when window video starts or stops); then a frame
// sync and a mute sync. The mute sync alone switches the microphone between
// the device and silence, from the client's mute button.
//
// end() stops the loops and routing at once (on the strand), takes the close
// UI dump and tears capture down on the strand; "recording-ended" goes out
// once per recording (RecordingEndedLatch): at end() for an error or a
// disconnect, else when the core is done or the detector's hold gives up.
//
// Thread-safe: the detector calls from its strand, capture and the core
// from their threads; all state lives on the recorder's strand.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenum/frame/meeting_capture.h"
#include "plenum/frame/recorder_environment.h"
#include "plenum/frame/recorder_loops.h"
#include "plenum/frame/recording_session.h"
#include "plenum/frame/ui_dumps.h"
#include "plenum/zoom/zoom_meeting_recording.h"
#include "plenum/zoom/zoom_meeting_scraper.h"
#include "plenum/readers/diagnostic_log_state.h"
#include "plenum/zoom/zoom_participant_sync.h"

namespace plenum {

class AxToolkit;
class CaptureLogObserver;
class MediaCapturer;
class MicDeviceRecorder;
class ScreenShareRecorder;
class ScreenShareRoute;
class ZoomBrowserShareWatch;
class ZoomScreenShareTracker;

class ZoomMeetingRecorder final : public ZoomMeetingRecording,
                                  public std::enable_shared_from_this<ZoomMeetingRecorder> {
 public:
  struct Services {
    // The recording's scraper; unset: UnscriptedZoomScraper.
    ZoomScraperMaker scrapers;
    // The installed client's version, for the log; unset: "unknown".
    std::function<std::optional<std::string>()> appVersion;
    // Every running client process, asked for the chat when the meeting
    // has no window; unset: none.
    std::function<std::vector<std::int32_t>()> zoomPids;
    // Screen-share tracking (ZoomScreenShareTracker) searches the client
    // through it; null: no local share is tracked.
    std::shared_ptr<AxToolkit> toolkit;
    // The desktop's capture log; null when it has none (as on Linux: its
    // share queries are then unavailable).
    std::shared_ptr<CaptureLogObserver> captureLog;
    // Test mode's share state (developmentTestState); unset outside test mode.
    std::function<std::optional<DiagnosticLogState>()> shareTestState;
  };

  static constexpr std::chrono::milliseconds kFrameSyncPeriod{500};
  static constexpr std::chrono::seconds kStatusSyncPeriod{1};

  // Throws DesktopSdkError when the core library cannot make the recording.
  static std::shared_ptr<ZoomMeetingRecorder> create(const RecorderEnvironment& environment, Services services,
                                                     ZoomRecordingRequest request);
  // The detector's maker of these recorders.
  static ZoomRecordingMaker maker(const RecorderEnvironment& environment, Services services);
  ~ZoomMeetingRecorder() override;
  ZoomMeetingRecorder(const ZoomMeetingRecorder&) = delete;
  ZoomMeetingRecorder& operator=(const ZoomMeetingRecorder&) = delete;

  // Throws what fetching the call setup throws, and DesktopSdkError when
  // the call setup cannot be handed to the core.
  void start(bool hasSystemAudioPermission) override;
  void end(RecordingStopReason reason) override;
  void pause() override { session_->pause(); }
  void resume() override { session_->resume(); }
  void abandon() override { session_->abandon(); }
  void upload() { session_->upload(); }
  // Returns at once; the windows are compared, stored and captured on the
  // recorder's strand.
  void updateMainWindows(const std::vector<ZoomWindow>& windows, bool force) override;
  const std::shared_ptr<RecordingEndedLatch>& latch() const override { return session_->latch(); }

  const RecordingSession& session() const { return *session_; }

 private:
  ZoomMeetingRecorder(const RecorderEnvironment& environment, Services services, const std::string& meetingId,
                      std::vector<ZoomWindow> windows);
  void join();
  void storeWindows(const std::vector<ZoomWindow>& windows);
  void rebuildCapture();
  void syncFramesAndActiveSpeaker();
  void applySyncPlan(const ZoomSyncPlan& plan);
  void syncMuteState();
  void emitMeetingUpdated();
  void frameSyncStep();
  void statusSyncStep();
  void periodicDump();
  void startShareTracking(const std::string& meetingId);
  void syncScreenShare();
  void browserTitleChanged();
  std::optional<std::int32_t> dumpPid() const;

  const RecorderEnvironment environment_;
  const Services services_;
  const PlenumLogger logger_;
  std::shared_ptr<RecordingSession> session_;
  std::shared_ptr<ZoomMeetingScraper> scraper_;
  std::unique_ptr<ZoomParticipantSync> sync_;
  std::unique_ptr<UiDumps> dumps_;
  // The first window's process, for the chat (read on its thread); -1: none.
  std::atomic<std::int32_t> firstWindowPid_{-1};

  // Set by start() before any work is queued.
  bool audioOnly_ = false;
  bool shouldUseHDRes_ = false;

  // On the strand only.
  std::vector<ZoomWindow> windows_;
  std::shared_ptr<AXUIWrapper> app_;
  std::unique_ptr<MeetingCapture> capture_;
  std::shared_ptr<MicDeviceRecorder> microphone_;
  std::unique_ptr<RecorderLoops> loops_;
  std::shared_ptr<ScreenShareRoute> shareRoute_;
  std::shared_ptr<ScreenShareRecorder> screenShare_;
  std::unique_ptr<ZoomScreenShareTracker> shareTracker_;
  std::shared_ptr<ZoomBrowserShareWatch> browserWatch_;
  bool screensharingRemotely_ = false;
  std::shared_ptr<AXUIWrapper> dedicatedRemoteScreenShareWindow_;
  std::optional<MeetingParticipant> localUser_;
  std::optional<bool> lastSystemOutputVolumeZero_;
  bool reportedDroppedIds_ = false;
};

}  // namespace plenum
