#pragma once
// GoogleMeetMeetingRecorder: records one Google Meet call in a Chromium-
// family browser through a RecordingSession (call setup platform
// "google_meet") to the core library. The browser's Meet detector makes it
// (maker()), starts it, hands it the call's windows after its poll passes,
// tells it when the Meet tab is hidden or shown, and ends it.
//
// When the core joins, the join work on the recorder's strand
// ("google-meet-meeting-recorder") reads the microphone state, starts the
// core recording, captures the call's windows (their picture through the
// frame delay, and the browser's sound; an audio-only recording, or one
// without windows, captures the computer's sound), starts the microphone,
// the local share capture, the start UI dump and three loops:
//
//   - every 0.5 s the scrape tick: the roster, tiles, local user, speaker
//     names, active speaker and far stream (decideScrapeTick), and the
//     microphone state (absent when the page shows no microphone button:
//     nothing changes then);
//   - every second what the local user presents (GoogleMeetLocalShare), and
//     whether the core is to hear that any share is on;
//   - every minute a UI dump of the browser.
//
// Window updates run on the strand in the order they were made; a new
// window list flushes the frame delay, restarts capture
// (GoogleMeetCapturers) and runs a tick and a share sync.
// end() drains the frame delay (the held frames reach the core before
// routing stops), stops the loops and routing, takes the close UI dump of
// the browser's process (none without one) on the caller's thread, which
// waits for it (about 2 s), and hands it to the core before telling the core
// the call ended; capture is torn down on the strand afterwards. start() throws when the call setup cannot be handed to
// the core. Thread-safe.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plenum/frame/recorder_environment.h"
#include "plenum/frame/recorder_loops.h"
#include "plenum/frame/recording_session.h"
#include "plenum/frame/screen_share_route.h"
#include "plenum/frame/ui_dumps.h"
#include "plenum/meet/google_meet_capture_route.h"
#include "plenum/meet/google_meet_capturers.h"
#include "plenum/meet/google_meet_local_share.h"
#include "plenum/meet/google_meet_meeting_recording.h"
#include "plenum/meet/google_meet_scrape_tick.h"
#include "plenum/meet/google_meet_scraper.h"

namespace plenum {

class AXUIWrapper;
class AxToolkit;
class MicDeviceRecorder;
class ScreenShareRecorder;

class GoogleMeetMeetingRecorder final : public GoogleMeetMeetingRecording,
                                        public std::enable_shared_from_this<GoogleMeetMeetingRecorder> {
 public:
  struct Services {
    // Required: the accessibility toolkit the page is read with.
    std::shared_ptr<AxToolkit> toolkit;
  };

  // Builds everything and starts nothing; throws DesktopSdkError when the
  // core library cannot make the recording or the toolkit is missing.
  static std::shared_ptr<GoogleMeetMeetingRecorder> create(const RecorderEnvironment& environment, Services services,
                                                           GoogleMeetRecordingRequest request);
  // The detectors' maker: a recorder per request, with these services.
  static GoogleMeetRecordingMaker maker(const RecorderEnvironment& environment, Services services);
  ~GoogleMeetMeetingRecorder() override;
  GoogleMeetMeetingRecorder(const GoogleMeetMeetingRecorder&) = delete;
  GoogleMeetMeetingRecorder& operator=(const GoogleMeetMeetingRecorder&) = delete;

  // Fetches the call setup and hands it to the core; throws what fetching
  // throws, before anything changed, and DesktopSdkError when the call setup
  // cannot be handed over (the recording then never joins).
  void start(bool hasSystemAudioPermission) override;
  void end(RecordingStopReason reason) override;
  void pause() override { session_->pause(); }
  void resume() override { session_->resume(); }
  void abandon() override { session_->abandon(); }
  void updateMainWindows(const std::vector<GoogleMeetWindow>& windows, bool isOnMeetTab, bool force) override;
  void onTabVisibilityResolutionPending() override;
  void onTabVisibilityChanged(bool isOnMeetTab) override;
  void onTabConfirmed(base::MonotonicTime readStart) override;
  const std::shared_ptr<RecordingEndedLatch>& latch() const override { return session_->latch(); }

  // The browser's process: the application's, else the first window's, else
  // the detector's; only positive ids count.
  std::optional<std::int32_t> hostPid() const;
  const RecordingSession& session() const { return *session_; }

 private:
  GoogleMeetMeetingRecorder(const RecorderEnvironment& environment, Services services,
                            GoogleMeetRecordingRequest request);
  void join();
  void applyWindows(std::vector<GoogleMeetWindow> windows, bool isOnMeetTab, bool force);
  void syncFramesAndActiveSpeaker();
  void syncMicState();
  void syncLocalScreenShare();
  void startLoops();
  void frameSyncStep();
  void shareSyncStep();
  void periodicDump();

  const RecorderEnvironment environment_;
  const Services services_;
  const GoogleMeetRecordingRequest request_;
  const PlenumLogger logger_;
  std::shared_ptr<RecordingSession> session_;
  std::shared_ptr<GoogleMeetScraper> scraper_;
  std::shared_ptr<GoogleMeetCaptureRoute> route_;
  std::shared_ptr<ScreenShareRoute> shareRoute_;
  std::unique_ptr<UiDumps> dumps_;
  std::unique_ptr<GoogleMeetLocalShare> share_;

  // On the strand only (start() sets the recording's flags before any
  // strand work exists).
  std::vector<GoogleMeetWindow> windows_;
  std::shared_ptr<AXUIWrapper> app_;
  std::set<std::uint32_t> cachedMeetingWindowIds_;
  std::unique_ptr<GoogleMeetCapturers> capturers_;
  std::shared_ptr<MicDeviceRecorder> microphone_;
  std::shared_ptr<ScreenShareRecorder> screenShare_;
  std::unique_ptr<RecorderLoops> loops_;
  GoogleMeetScrapeTickState tick_;
  std::optional<bool> lastSystemOutputVolumeZero_;
  bool audioOnly_ = false;
  bool shouldUseCoreAudio_ = false;
  bool shouldUseHDRes_ = false;
};

}  // namespace plenum
