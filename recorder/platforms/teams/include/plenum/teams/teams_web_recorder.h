#pragma once
// TeamsWebRecorder: detects Teams meetings held in the web client inside one
// Chromium-family browser and records one on the host's request.
//
// A meeting needs two kinds of evidence in the same poll pass: the
// browser's session files list an open Teams tab, and a browser window on
// the accessibility bus shows a Teams call (TeamsWebWindowSource). Then
// "meeting-detected" goes out at once (platform "teams-web", the title from
// the window, no link yet), and the core library scans the Teams web
// client's IndexedDB records in the browser's config folder for the join
// link (TeamsWebLinkResolver: off the strand, bounded to 30 s by the
// readers' pipeline). A link that comes back while that meeting is still
// announced without one, and no pass has lost the evidence since, is added
// with "meeting-updated"; the link of a meeting that started more than 12
// hours ago is not taken. Once detected, only the window
// whose selected tab is the Teams tab counts, and its window ids replace the
// meeting's ("meeting-updated"). Three passes in a row without evidence
// while the browser's microphone is off close the meeting; with the
// microphone on it stays. The browser's exit closes it at once.
//
// Poll loop: PollDriver (1 s ticks backing off to 60 s; idle passes at most
// once a minute while no meeting is detected and the microphone is quiet).
// The accessibility scan runs every pass while there is a Teams tab, a
// meeting or a recording, otherwise at most once a minute.
//
// Recording: startRecording refreshes the evidence twice and records the
// detected meeting through the recording maker (a null maker refuses with a
// clear error); stop, pause and resume act only on the recording of the
// meeting they name. Stopped recorders go to the shutdown hold (300 s
// scaled, 1 s in test mode), keyed by the recording's own token.
//
// Everything runs on the detector's strand ("teams-web-<browser>"): passes,
// session reads' and link lookups' results, the browser's launch and exit,
// and the host's commands. Results that arrive after the browser exited are
// dropped. Thread-safe.
//
// TeamsWebChromiumRecorder is the "teams-web" detector the host drives: a
// BrowserFanOut over one TeamsWebRecorder per supported browser (none when
// the configuration switched accessibility into Chromium browsers off).

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plenum/capture/bundle_process_watcher.h"
#include "plenum/capture/mic_activity_detector.h"
#include "plenum/core/meeting_detector.h"
#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/frame/browser_fan_out.h"
#include "plenum/frame/detector_strand.h"
#include "plenum/frame/followed_app.h"
#include "plenum/frame/meeting_presence.h"
#include "plenum/frame/poll_driver.h"
#include "plenum/frame/recorder_environment.h"
#include "plenum/frame/recording_commands.h"
#include "plenum/frame/recording_slot.h"
#include "plenum/frame/shutdown_hold.h"
#include "plenum/readers/chrome_session_snapshot.h"
#include "plenum/readers/supported_chromium_apps.h"
#include "plenum/teams/teams_meeting_recording.h"
#include "plenum/teams/teams_web_link.h"
#include "plenum/teams/teams_web_windows.h"

namespace plenum {

class DesktopMediaPickerObserver;

class TeamsWebRecorder : public std::enable_shared_from_this<TeamsWebRecorder> {
 public:
  // Passes without evidence (microphone off) that close a meeting.
  static constexpr int kNilPollThreshold = 3;

  struct Sources {
    MicActivitySources microphone;
    std::shared_ptr<TeamsWebWindowSource> windows;
    // The session files and the IndexedDB records are read through it.
    ReaderEnvironment readers;
    // Switches the browser process's accessibility on; unset: nothing.
    std::function<void(int pid)> enableAccessibility;
    // The screen-share picker observer of the browser process; unset: none.
    std::function<std::shared_ptr<DesktopMediaPickerObserver>(int pid)> mediaPicker;
    // Null: recording Teams meetings is refused.
    TeamsRecordingMaker recordings;
    // The browser's installed version, for the log; unset or none: unknown.
    std::function<std::optional<std::string>()> appVersion;
  };

  static std::shared_ptr<TeamsWebRecorder> create(const PlenumDesktopSdkConfig& config,
                                                  const RecorderEnvironment& environment, Sources sources,
                                                  ChromiumAppInfo browser);
  ~TeamsWebRecorder();
  TeamsWebRecorder(const TeamsWebRecorder&) = delete;
  TeamsWebRecorder& operator=(const TeamsWebRecorder&) = delete;

  void start();
  // True when this detector started recording the meeting; false when the
  // id is none of its meetings; throws DesktopSdkError on the refusals and
  // when the recording's start fails (then nothing stays registered).
  bool startRecording(const std::string& windowId, const std::string& uploadToken,
                      const std::vector<RealtimeEndpoint>& realtimeEndpoints);
  void setSystemAudioPermFlag() { commands_.setSystemAudioPermFlag(); }
  void stopAllRecordings(RecordingStopReason reason) { commands_.stopAllRecordings(reason); }
  void stopRecording(const std::string& windowId) { commands_.stopRecording(windowId); }
  void pauseRecording(const std::string& windowId) { commands_.pauseRecording(windowId); }
  void resumeRecording(const std::string& windowId) { commands_.resumeRecording(windowId); }
  void uploadRecording(const std::string& windowId) { commands_.uploadRecording(windowId); }

  // One pass now (as the loop runs them); its session read finishes later
  // on the strand.
  void pollForMeetings() { app_.passNow(); }

  // For diagnosis and tests.
  std::shared_ptr<Meeting> detectedMeeting() const;
  const ChromiumAppInfo& browser() const { return browser_; }
  const ShutdownHold& shutdownHold() const { return *hold_; }
  const PollDriver& pollDriver() const { return *poll_; }

 private:
  TeamsWebRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment, Sources sources,
                   ChromiumAppInfo browser);
  // The browser's process started and ended (FollowedApp's reports).
  void browserFound(int pid);
  void browserGone();
  void pass();
  void onSessionUrls(const std::vector<std::string>& urls, int exitsBefore);
  // The evidence of one pass with the session's Teams URLs `urls`.
  void evaluate(const std::set<std::string>& urls);
  // Announces the meeting at once; its stored link, once found, follows
  // as "meeting-updated".
  void detectAndLookUpLink();
  void onLink(std::optional<std::string> link, const std::string& status, int lookup, const std::string& meetingId);
  void handleMeetingWindowClosed(RecordingStopReason reason);
  bool mayEvaluate() const;

  const PlenumDesktopSdkConfig config_;
  const RecorderEnvironment environment_;
  const ChromiumAppInfo browser_;
  const Sources sources_;
  const PlenumLogger logger_;
  const DetectorStrand strand_;
  const std::shared_ptr<ShutdownHold> hold_;
  const bool micMonitoringEnabled_;
  const std::shared_ptr<MicActivityDetector> microphone_;
  const std::shared_ptr<BundleProcessWatcher> watcher_;
  FollowedApp app_;
  ChromeSessionReader sessions_;
  TeamsWebLinkResolver links_;
  // Made by create(), on the strand afterwards.
  std::unique_ptr<PollDriver> poll_;
  // On the strand only.
  MeetingPresence presence_;
  RecordingSlot<TeamsMeetingRecording> slot_;
  RecordingCommands<TeamsMeetingRecording> commands_;
  std::vector<TeamsWebWindow> meetingWindows_;
  std::set<std::string> lastUrls_;
  std::optional<base::MonotonicTime> lastAxPollTime_;
  std::optional<std::string> lastLoggedResolverState_;
  std::shared_ptr<DesktopMediaPickerObserver> mediaPicker_;
  bool reading_ = false;
  int consecutiveNilPolls_ = 0;
  // The link lookup of a detection in progress (its number), if any; a
  // pass that loses the evidence drops it.
  std::optional<int> pendingLookup_;
  int lookups_ = 0;
};

class TeamsWebChromiumRecorder final : public BrowserFanOut<TeamsWebRecorder> {
 public:
  // `sources` gives each browser's detector its own sources.
  TeamsWebChromiumRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment,
                           const std::function<TeamsWebRecorder::Sources(const ChromiumAppInfo&)>& sources,
                           const std::vector<ChromiumAppInfo>& browsers, bool chromiumAccessibilityDisabled);
};

}  // namespace plenum
