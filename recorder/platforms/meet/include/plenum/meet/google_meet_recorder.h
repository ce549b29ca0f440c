#pragma once
// GoogleMeetRecorder: the Google Meet detector of one Chromium-family
// browser. While the browser runs, a poll loop (PollDriver: 1 s ticks, idle
// passes at most once a minute while no meeting is detected and the
// microphone is quiet) decides from three signals whether a Meet call is
// live in it:
//
//   - the meetings the browser's Meet IndexedDB store registers and the Meet
//     addresses of its open tabs (session files), which must agree
//     (MeetWindowResolver);
//   - its windows over accessibility (MeetWindowSource), read while there is
//     something to look at, else once a minute, and never while Chromium
//     accessibility is switched off.
//
// A pass that resolves a meeting while none is detected sends
// "meeting-detected" (platform "google-meet", the canonical Meet address as
// url and window id, a fresh upper-case UUID as id); a new IndexedDB title
// sends "meeting-updated"; a resolution for another address closes the
// detected meeting and detects the new one, so one meeting's address is
// never rewritten by another's. The close rules are meet_close_rules.h;
// closing sends "meeting-closed" and hands a running recording to the
// shutdown hold ("google-meet-shutdown-hold", 300 s scaled, 1 s in test
// mode), keyed by the recording's token; every path ends with exactly one
// "recording-ended" through the recording's latch.
//
// startRecording decides on two whole passes of its own, each with a fresh
// read of the session files (given up after 30 s), and records the detected
// meeting through the recording maker; the caller waits for that decision,
// the strand does not: passes, reports and commands go on meanwhile (the
// loop's own passes wait for the reads in flight). Every session read is
// numbered, and one that answers after a newer one was evaluated is dropped,
// so an older snapshot never undoes what the start decided on. Stop acts
// only on the recording of the meeting it names, and so do pause and
// resume; a failed start leaves nothing registered.
//
// While the browser runs, the main window's title changes are watched: the
// recording hears at once that the tab's visibility is being worked out,
// then (read off the strand, on "google-meet-title-resolution-<title>")
// whether the window still shows the call (showsMeetCall); only the latest
// change is applied, and nothing once the watch stopped.
//
// The microphone is the browser's own: its record streams are told from
// another browser's of the same program name by where the program lies
// (ChromiumAppInfo::programFolders), as the process watcher tells them.
//
// Everything runs on the detector's own strand ("google-meet-<title>"):
// passes and the answers of their session reads, the process watcher's
// reports, the host's commands, the probe's questions. Destruction stops the
// loop, ends a recording in progress and releases every held one.
// Thread-safe; startRecording not from the strand.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <chrono>
#include <functional>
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
#include "plenum/meet/google_meet_meeting_recording.h"
#include "plenum/meet/google_meet_probe.h"
#include "plenum/meet/google_meet_window.h"
#include "plenum/meet/meet_browser_data.h"
#include "plenum/meet/meet_close_rules.h"
#include "plenum/meet/meet_tab_switch_guard.h"
#include "plenum/meet/meet_title_observer.h"
#include "plenum/meet/meet_window_source.h"
#include "plenum/readers/supported_chromium_apps.h"

namespace plenum {

class GoogleMeetRecorder final : public MeetingDetector, public std::enable_shared_from_this<GoogleMeetRecorder> {
 public:
  struct Sources {
    MicActivitySources microphone;
    std::shared_ptr<MeetBrowserData> data;
    // Null: windows are never read.
    std::shared_ptr<MeetWindowSource> windows;
    // Null: no diagnosis of missed detections and premature closes.
    std::shared_ptr<GoogleMeetProbe> probe;
    // Null: recording Meet calls is refused.
    GoogleMeetRecordingMaker recordings;
    // Chromium accessibility is switched off; unset: never.
    std::function<bool()> axDisabled;
    // The browser's installed version; unset or none: "unknown".
    std::function<std::optional<std::string>()> appVersion;
    // Where the main window's title changes are heard; null: they are not.
    std::shared_ptr<platform::Accessibility> accessibility;
    // A watch of the browser's share picker for its process; unset: none.
    std::function<std::shared_ptr<DesktopMediaPickerObserver>(int pid)> mediaPicker;
  };

  static std::shared_ptr<GoogleMeetRecorder> create(const PlenumDesktopSdkConfig& config,
                                                    const RecorderEnvironment& environment, ChromiumAppInfo browser,
                                                    Sources sources);
  ~GoogleMeetRecorder() override;

  void start() override;
  bool startRecording(const std::string& windowId, const std::string& uploadToken,
                      const std::vector<RealtimeEndpoint>& realtimeEndpoints) override;
  void setSystemAudioPermFlag() override { commands_.setSystemAudioPermFlag(); }
  void stopAllRecordings(RecordingStopReason reason) override { commands_.stopAllRecordings(reason); }
  void stopRecording(const std::string& windowId) override { commands_.stopRecording(windowId); }
  void pauseRecording(const std::string& windowId) override { commands_.pauseRecording(windowId); }
  void resumeRecording(const std::string& windowId) override { commands_.resumeRecording(windowId); }
  void uploadRecording(const std::string& windowId) override { commands_.uploadRecording(windowId); }

  // One pass now (as the loop runs them); its session read finishes later.
  void pollForMeetings() { app_.passNow(); }

  // For diagnosis and tests.
  std::shared_ptr<Meeting> detectedMeeting() const;
  const ShutdownHold& shutdownHold() const { return *hold_; }
  const ChromiumAppInfo& browser() const { return browser_; }

 private:
  GoogleMeetRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment,
                     ChromiumAppInfo browser, Sources sources);
  // How long a start's fresh pass waits for the session files.
  static constexpr std::chrono::seconds kFreshPassLimit{30};
  struct SessionRead;
  void pass();
  // On the strand: a whole pass now with a read of its own (a start decides
  // on it); `then` runs on the strand once it was evaluated, dropped or given
  // up, or at once when the pass is skipped.
  void freshPass(std::function<void()> then);
  // On the strand: reads the session files as the next numbered read; its
  // answer is evaluated on the strand unless a newer read was evaluated
  // first. Given a limit, the read is given up once it passes.
  void readSessions(std::optional<base::Duration> limit, std::function<void()> then);
  void finishRead(SessionRead& read, std::optional<ChromeSessionSnapshot> snapshot);
  // On the strand, after a start's passes: the start's checks and the recording.
  bool decideStart(const std::string& windowId, const std::string& uploadToken,
                   const std::vector<RealtimeEndpoint>& realtimeEndpoints);
  // The browser's process started and ended (FollowedApp's reports).
  void browserFound(int pid);
  void browserGone();
  void evaluate(const ChromeSessionSnapshot& snapshot, int exitsBefore);
  // Reads the main and picture-in-picture windows (when `read`).
  std::vector<GoogleMeetWindow> readWindows(int pid, bool read, const std::optional<std::string>& expectedUrl);
  void applyCloseRules(const MeetWindowResolver::Decision& decision, const ChromeSessionSnapshot& snapshot,
                       const GoogleMeetIndexedDBScanResult& scan, int pid, bool& closedAtOnce);
  void armProbe(bool prematureClose, int pid, const std::string& reason);
  void handleMeetingWindowClosed(RecordingStopReason reason);
  // The title observer (google_meet_recorder_tabs.cc).
  void startTitleObserver(int pid);
  void stopTitleObserver();
  void onTitleChanged(const platform::AXElement& element, bool toldPending);
  // Arms the tab-switch guard with the captured main window of the active
  // recording, or disarms it.
  void armTabSwitchGuard();
  // Tells the recording what a read of the windows found about the call's
  // tab when its title change was not heard first.
  void tellReadTabVisibility(bool onMeetTab);
  void applyTitleChange(std::uint64_t generation, const TabEvidence& evidence, bool onMeetTab,
                        const platform::AXElement& element, bool wasCapturingMain);
  bool isMainMeetingWindowElement(const platform::AXElement& element) const;
  bool hasWindowOfKind(GoogleMeetWindow::Kind kind) const;
  bool axDisabled() const { return sources_.axDisabled && sources_.axDisabled(); }
  bool microphoneOn() const { return micMonitoringEnabled_ && microphone_->isMicOn(); }
  void resetCloseState();

  const PlenumDesktopSdkConfig config_;
  const RecorderEnvironment environment_;
  const ChromiumAppInfo browser_;
  const PlenumLogger logger_;
  const DetectorStrand strand_;
  const std::shared_ptr<ShutdownHold> hold_;
  const bool micMonitoringEnabled_;
  const base::Duration pollInterval_;
  const std::shared_ptr<MicActivityDetector> microphone_;
  const std::shared_ptr<BundleProcessWatcher> watcher_;
  FollowedApp app_;
  const Sources sources_;
  const std::shared_ptr<base::Executor> titleQueue_;
  std::unique_ptr<PollDriver> poll_;
  // On the strand only.
  MeetingPresence presence_;
  RecordingSlot<GoogleMeetMeetingRecording> slot_;
  RecordingCommands<GoogleMeetMeetingRecording> commands_;
  BoundedHold rotationHold_;
  BoundedHold microphoneHold_;
  std::vector<GoogleMeetWindow> meetingWindows_;
  std::shared_ptr<AXUIWrapper> mainMeeting_;
  bool isOnMeetTab_ = true;
  // The number of the last session read asked for, and of the newest one
  // evaluated or given up: a read in between is in flight.
  std::uint64_t lastRead_ = 0;
  std::uint64_t settledRead_ = 0;
  std::optional<base::MonotonicTime> lastAxPollTime_;
  std::optional<std::string> lastLoggedResolverState_;
  std::int64_t consecutiveNilPolls_ = 0;
  std::set<std::string> meetUrlSessionFilePaths_;
  std::unique_ptr<MeetTitleObserver> titleObserver_;
  // Armed on the strand, told on the observer's thread.
  const std::shared_ptr<MeetTabSwitchGuard> tabSwitchGuard_ = std::make_shared<MeetTabSwitchGuard>();
  // Watched while the browser runs (unless Chromium accessibility is off);
  // handed to each recording.
  std::shared_ptr<DesktopMediaPickerObserver> mediaPicker_;
  // Advanced by every start, stop and heard change of the observer.
  std::uint64_t titleGeneration_ = 0;
};

}  // namespace plenum
