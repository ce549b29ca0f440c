#pragma once
// TeamsMeetingRecorder: records one Teams meeting, in the Teams app
// (platform "teams") or in the web client inside a browser ("teams-web"),
// through a RecordingSession (call setup platform "microsoft_teams") to the
// core library. Its detector creates it on startRecording, starts it, hands
// it the meeting's windows after its poll passes, and ends it.
//
// When the core joins, the join work on the recorder's strand
// ("teams-meeting-recorder") starts the core recording, the microphone
// (enabled only while Teams shows the local user unmuted), the share
// capture, the start UI dump and three loops, and then the capture of the
// meeting's windows (their picture and the computer's audio; an audio-only
// recording captures the computer's audio alone):
//
//   - every 0.1 s the roster, tiles and speaker (TeamsRosterSync) and the
//     mute button;
//   - every second what the local user presents (TeamsLocalShare), and
//     whether any share is on;
//   - every minute a UI dump of the meeting application.
//
// A browser's windows are captured without their child windows; windows
// that ask not to be captured are left out unless no other remains.
// Window updates, like every other change of the recorder's state, run on
// its strand, in the order they were made.
//
// end() stops the loops and routing at once and tears capture down on the
// strand afterwards (the caller does not wait for devices). Thread-safe.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plenum/core/meeting.h"
#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/core/realtime_endpoint.h"
#include "plenum/frame/meeting_capture.h"
#include "plenum/frame/recorder_environment.h"
#include "plenum/frame/recorder_loops.h"
#include "plenum/frame/recording_session.h"
#include "plenum/frame/screen_share_route.h"
#include "plenum/frame/ui_dumps.h"
#include "plenum/teams/teams_call_scrapes.h"
#include "plenum/teams/teams_local_share.h"
#include "plenum/teams/teams_meeting_recording.h"
#include "plenum/teams/teams_roster_sync.h"

namespace platform {
class ApplicationVersions;
}

namespace plenum {

class AXUIWrapper;
class CaptureLogObserver;
class DesktopMediaPickerObserver;
class MediaCapturer;
class MicDeviceRecorder;
class ScreenShareRecorder;

class TeamsMeetingRecorder final : public TeamsMeetingRecording,
                                   public std::enable_shared_from_this<TeamsMeetingRecorder> {
 public:
  using Windows = std::vector<std::shared_ptr<AXUIWrapper>>;

  static constexpr const char* kDefaultProcessName = "Microsoft Teams";

  // What every Teams recording of a process is made with.
  struct Services {
    // Required: the scrapes of each recording.
    TeamsScrapesMaker scrapes;
    // The desktop's capture log; null when it has none.
    std::shared_ptr<CaptureLogObserver> captureLog;
    // Installed application versions, for the log; null: "unknown".
    std::shared_ptr<platform::ApplicationVersions> versions;
    // Test mode's share state (developmentTestState); unset outside it.
    std::function<std::optional<DiagnosticLogState>()> shareTestState;
  };

  // The detector's request; an empty process name is "Microsoft Teams".
  using Options = TeamsRecordingRequest;

  // Builds everything and starts nothing; throws DesktopSdkError when the
  // core library cannot make the recording.
  static std::shared_ptr<TeamsMeetingRecorder> create(const RecorderEnvironment& environment, Services services,
                                                      Options options);
  // The detectors' maker: a recorder per request, with these services.
  static TeamsRecordingMaker maker(const RecorderEnvironment& environment, Services services);
  ~TeamsMeetingRecorder() override;
  TeamsMeetingRecorder(const TeamsMeetingRecorder&) = delete;
  TeamsMeetingRecorder& operator=(const TeamsMeetingRecorder&) = delete;

  // Fetches the call setup and hands it to the core; throws what fetching
  // throws. `hasSystemAudioPermission`: an audio-only recording may use the
  // system-audio tap.
  void start(bool hasSystemAudioPermission) override;
  // The meeting's windows after a poll pass; unchanged windows are ignored
  // unless `force`. Returns at once; the change runs on the strand.
  void updateMainWindows(Windows windows, bool force) override;
  void pause() override { session_->pause(); }
  void resume() override { session_->resume(); }
  void upload() { session_->upload(); }
  void end(RecordingStopReason reason) override;
  // After a failed start: the bridge ends, nothing is reported.
  void abandon() override { session_->abandon(); }
  // Hands the detector's mic-on UI dump to the core, once per recording.
  void uploadMicOnDump(const std::filesystem::path& path) { dumps_->uploadMicOnDump(path); }

  // The microphone's process: the application's, else the first window's,
  // else the detector's; only positive ids count.
  std::optional<std::int32_t> meetingProcessId() const;

  const std::shared_ptr<Meeting>& meeting() const { return session_->meeting(); }
  const std::shared_ptr<RecordingEndedLatch>& latch() const override { return session_->latch(); }
  const RecordingSession& session() const { return *session_; }

 private:
  class ShareCapture;

  TeamsMeetingRecorder(const RecorderEnvironment& environment, Services services, Options options);
  void join();
  void applyWindows(Windows windows, bool force);
  void setUpCapture();
  void syncFramesAndActiveSpeaker();
  void syncMuteState();
  void syncLocalScreenShare();
  void startLoops();
  void frameSyncStep();
  void statusSyncStep();
  void periodicDump();
  std::set<std::uint32_t> selfCapturedWindowIds() const;
  std::shared_ptr<AXUIWrapper> firstWindow() const;
  // The UI dumps' process: the application's, else the first window's.
  std::optional<std::int32_t> dumpPid() const;
  bool isWeb() const;
  std::string appVersion() const;

  const RecorderEnvironment environment_;
  const Services services_;
  const Options options_;
  const PlenumLogger logger_;
  std::shared_ptr<RecordingSession> session_;
  std::shared_ptr<TeamsCallScrapes> scrapes_;
  std::shared_ptr<ScreenShareRoute> shareRoute_;
  std::unique_ptr<UiDumps> dumps_;

  // On the strand only (start() sets the recording's flags before any
  // strand work exists).
  Windows windows_;
  std::shared_ptr<AXUIWrapper> app_;
  std::set<std::uint32_t> cachedMeetingWindowIds_;
  std::unique_ptr<MeetingCapture> capture_;
  std::shared_ptr<MicDeviceRecorder> microphone_;
  std::shared_ptr<ScreenShareRecorder> screenShare_;
  std::unique_ptr<ShareCapture> shareCapture_;
  std::unique_ptr<TeamsRosterSync> roster_;
  std::unique_ptr<TeamsLocalShare> share_;
  std::unique_ptr<RecorderLoops> loops_;
  bool audioOnly_ = false;
  bool shouldUseHDRes_ = false;
};

}  // namespace plenum
