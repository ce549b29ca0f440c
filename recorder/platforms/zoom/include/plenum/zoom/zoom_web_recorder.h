#pragma once
// ZoomWebRecorder: detects Zoom meetings held in the web client inside one
// Chromium-family browser, from the open tabs of its session files, and
// tells the host with "meeting-detected" and "meeting-closed" (platform
// "zoom-web", the canonical meeting address as its url). It never records.
//
// While the browser runs, a poll loop (1 s ticks backing off to 60 s while
// the user is idle) reads the browser's session snapshot; a failed read
// counts for nothing. The smallest canonical meeting address open is
// announced when none is; an announced meeting closes after its address was
// missing from 3 reads in a row, or at once when the browser exits.
//
// Everything runs on the detector's strand ("zoom-web-<title>"): the passes,
// the session reads' results and the browser's launch and exit. A read that
// was under way when the browser exited is dropped, so no meeting is
// announced after the exit. Thread-safe.
//
// ZoomWebChromiumRecorder owns one ZoomWebRecorder per supported browser and
// starts them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenum/capture/bundle_process_watcher.h"
#include "plenum/core/meeting_detector.h"
#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/frame/detector_strand.h"
#include "plenum/frame/followed_app.h"
#include "plenum/frame/meeting_presence.h"
#include "plenum/frame/poll_driver.h"
#include "plenum/frame/recorder_environment.h"
#include "plenum/readers/chrome_session_snapshot.h"
#include "plenum/readers/supported_chromium_apps.h"

namespace plenum {

class ZoomWebRecorder : public std::enable_shared_from_this<ZoomWebRecorder> {
 public:
  // Reads without the meeting's address that close it.
  static constexpr int kNilPollThreshold = 3;

  static std::shared_ptr<ZoomWebRecorder> create(const PlenumDesktopSdkConfig& config,
                                                 const RecorderEnvironment& environment,
                                                 const ReaderEnvironment& readers, ChromiumAppInfo browser);
  ~ZoomWebRecorder();
  ZoomWebRecorder(const ZoomWebRecorder&) = delete;
  ZoomWebRecorder& operator=(const ZoomWebRecorder&) = delete;

  void start();
  // One pass now (as the loop runs them).
  void pollForMeetings() { app_.passNow(); }

  // For diagnosis and tests.
  std::shared_ptr<Meeting> detectedMeeting() const;
  const ChromiumAppInfo& browser() const { return browser_; }

 private:
  ZoomWebRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment,
                  const ReaderEnvironment& readers, ChromiumAppInfo browser);
  void pass();
  // The browser's process started and ended (FollowedApp's reports).
  void browserFound(int pid);
  void browserGone();
  void onSnapshot(const ChromeSessionSnapshot& snapshot, int exitsBefore);
  void handleMeetingWindowClosed();

  const PlenumDesktopSdkConfig config_;
  const RecorderEnvironment environment_;
  const ChromiumAppInfo browser_;
  const PlenumLogger logger_;
  const DetectorStrand strand_;
  const std::shared_ptr<BundleProcessWatcher> watcher_;
  FollowedApp app_;
  ChromeSessionReader reader_;
  std::unique_ptr<PollDriver> poll_;
  // On the strand only.
  MeetingPresence presence_;
  bool reading_ = false;
  int consecutiveNilPolls_ = 0;
  std::optional<std::string> lastLoggedResolverState_;
};

class ZoomWebChromiumRecorder final : public Startable {
 public:
  ZoomWebChromiumRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment,
                          const ReaderEnvironment& readers);
  void start() override;
  const std::vector<std::shared_ptr<ZoomWebRecorder>>& children() const { return children_; }

 private:
  const std::vector<std::shared_ptr<ZoomWebRecorder>> children_;
};

}  // namespace plenum
