#pragma once
// TeamsRecorder: the meeting detector of the Teams desktop app (application
// id "com.microsoft.teams2"). There is no such app on Linux: the registry
// does not make this detector there, and it runs on the simulated desktop
// only.
//
// While the app runs, a poll loop (PollDriver: 1 s ticks, idle passes at most
// once a minute) looks for its call windows (TeamsAppWindowSource):
//
//   - a pass adds the call windows' ids to the detected meeting
//     ("meeting-updated") and decides whether Teams is open somewhere: call
//     windows found, the microphone in use, or the detected meeting's window
//     title still in the window list; a title left alone in the list (no
//     call window, microphone off) counts for two more passes, then a
//     post-call check on the accessibility bus decides (no window with the
//     title, or no hang-up button in it: the call is over);
//   - MeetingPresence decides: a pass with call windows (or after one) and
//     no meeting looks up the join link (TeamsLinkLookup, off the strand)
//     and, when the answer comes back and a call window was still seen,
//     sends "meeting-detected" (platform "teams", the link when found); two
//     passes in a row without call windows, while nothing keeps Teams open,
//     close it ("meeting-closed");
//   - while the detected meeting has no link, passes try again, backing off
//     after ten failures (gaps of 2, 4, ... up to 60 passes); a link found
//     later is sent with "meeting-updated". One line sums up the lookup of
//     each meeting ("teams_link_resolution ..."), its passcodes redacted.
//
// Recording, the shutdown hold (300 s scaled, 1 s in test mode) and the
// commands by meeting id are the frame's, as for the other detectors.
// Everything runs on the detector's strand ("teams-recorder"). Thread-safe.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "plenum/capture/bundle_process_watcher.h"
#include "plenum/capture/mic_activity_detector.h"
#include "plenum/core/meeting_detector.h"
#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/frame/detector_strand.h"
#include "plenum/frame/followed_app.h"
#include "plenum/frame/meeting_presence.h"
#include "plenum/frame/poll_driver.h"
#include "plenum/frame/recorder_environment.h"
#include "plenum/frame/recording_commands.h"
#include "plenum/frame/recording_slot.h"
#include "plenum/frame/shutdown_hold.h"
#include "plenum/readers/teams_meeting_links.h"
#include "plenum/teams/teams_app_windows.h"
#include "plenum/teams/teams_meeting_recording.h"

namespace plenum {

// Compares the two link pipelines (TeamsMeetingLinks::compare): a stale
// stored link is taken only when `allowStale`. The answer may come on any
// thread.
using TeamsLinkLookup = std::function<void(
    bool allowStale, std::function<void(std::optional<std::string> link, TeamsLinkComparison comparison)> done)>;

class TeamsRecorder final : public MeetingDetector, public std::enable_shared_from_this<TeamsRecorder> {
 public:
  static constexpr const char* kApplicationId = "com.microsoft.teams2";
  // Windows-only passes before the post-call check.
  static constexpr int kWindowsOnlyPasses = 3;
  // Failed link tries before the back-off, and its longest gap in passes.
  static constexpr int kLinkTriesBeforeBackoff = 10;
  static constexpr int kLongestLinkGap = 60;

  struct Sources {
    MicActivitySources microphone;
    std::shared_ptr<TeamsAppWindowSource> windows;
    // Switches the app's accessibility on; unset: nothing.
    std::function<void(int pid)> enableAccessibility;
    // Unset: meetings carry no link.
    TeamsLinkLookup links;
    // What the Teams data holds (its link prefixes and record types), or
    // none while reading other programs' data is not granted; asked once,
    // when the tenth try failed. Unset: none.
    std::function<std::optional<TeamsDataSummary>()> dataSummary;
    // Null: recording Teams meetings is refused.
    TeamsRecordingMaker recordings;
  };

  static std::shared_ptr<TeamsRecorder> create(const PlenumDesktopSdkConfig& config,
                                               const RecorderEnvironment& environment, Sources sources);
  ~TeamsRecorder() override;

  void start() override;
  bool startRecording(const std::string& windowId, const std::string& uploadToken,
                      const std::vector<RealtimeEndpoint>& realtimeEndpoints) override;
  void setSystemAudioPermFlag() override { commands_.setSystemAudioPermFlag(); }
  void stopAllRecordings(RecordingStopReason reason) override { commands_.stopAllRecordings(reason); }
  void stopRecording(const std::string& windowId) override { commands_.stopRecording(windowId); }
  void pauseRecording(const std::string& windowId) override { commands_.pauseRecording(windowId); }
  void resumeRecording(const std::string& windowId) override { commands_.resumeRecording(windowId); }
  void uploadRecording(const std::string& windowId) override { commands_.uploadRecording(windowId); }

  // One pass now (as the loop runs them).
  void pollForMeetings() { app_.passNow(); }

  // For diagnosis and tests.
  std::shared_ptr<Meeting> detectedMeeting() const;
  const ShutdownHold& shutdownHold() const { return *hold_; }

 private:
  TeamsRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment, Sources sources);
  void pass();
  // The app's process started and ended (FollowedApp's reports).
  void appFound(int pid);
  void appGone();
  // Whether Teams is open somewhere, and the open-state line.
  bool openSomewhere(int pid, bool ax, bool micOn);
  bool postCallCheck(int pid);
  void lookUpLink(bool allowStale, std::function<void(std::optional<std::string>, TeamsLinkComparison)> then);
  void onDetectionLink(std::optional<std::string> link, TeamsLinkComparison comparison, int lookup);
  void linkStep();
  void onLinkStep(std::optional<std::string> link, TeamsLinkComparison comparison, int attempt);
  void resetLinkResolution();
  void setLinkComparison(TeamsLinkComparison comparison, bool emit);
  void emitLinkResolutionIfNeeded();
  void handleMeetingWindowClosed(RecordingStopReason reason);
  // What a stop of every recording closes.
  void closeMeeting();

  const PlenumDesktopSdkConfig config_;
  const RecorderEnvironment environment_;
  const PlenumLogger logger_;
  const std::string applicationId_;
  const DetectorStrand strand_;
  const std::shared_ptr<ShutdownHold> hold_;
  const bool micMonitoringEnabled_;
  const std::shared_ptr<MicActivityDetector> microphone_;
  const std::shared_ptr<BundleProcessWatcher> watcher_;
  FollowedApp app_;
  const Sources sources_;
  // Made by create(), on the strand afterwards.
  std::unique_ptr<PollDriver> poll_;
  // On the strand only.
  MeetingPresence presence_;
  RecordingSlot<TeamsMeetingRecording> slot_;
  RecordingCommands<TeamsMeetingRecording> commands_;
  std::vector<TeamsAppWindow> meetingWindows_;
  std::optional<std::string> currentMeetingWindowTitle_;
  std::optional<std::tuple<bool, bool, bool>> lastLoggedOpenState_;
  int windowsOnlyPollCount_ = 0;
  // The link lookup of a detection waiting for its answer (its number).
  std::optional<int> pendingDetection_;
  int lookups_ = 0;
  bool linkStepRunning_ = false;
  int urlDetectionAttempts_ = 0;
  int urlDetectionInterval_ = 1;
  int urlDetectionSkipsRemaining_ = 0;
  std::optional<TeamsLinkComparison> teamsLinkComparison_;
  bool teamsLinkResolutionEmitted_ = false;
};

}  // namespace plenum
