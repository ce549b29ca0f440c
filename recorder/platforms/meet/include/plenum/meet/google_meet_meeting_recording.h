#pragma once
// GoogleMeetMeetingRecording: what the Chromium Meet detector asks of the
// in-meeting recorder it makes for a recording, and the request it makes it
// from. The detector is handed a maker; a build without one refuses to
// record Meet calls with a clear error.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "plenum/core/meeting.h"
#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/core/realtime_endpoint.h"
#include "plenum/frame/recording_ended_latch.h"
#include "plenum/meet/google_meet_window.h"

namespace plenum {

class DesktopMediaPickerObserver;

class GoogleMeetMeetingRecording {
 public:
  virtual ~GoogleMeetMeetingRecording() = default;
  // Throws DesktopSdkError when the recording cannot start.
  virtual void start(bool hasSystemAudioPermission) = 0;
  virtual void end(RecordingStopReason reason) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  // After a failed start: ends at once and reports nothing.
  virtual void abandon() = 0;
  // The call's windows as the latest poll pass found them, and whether the
  // main window shows the Meet tab.
  virtual void updateMainWindows(const std::vector<GoogleMeetWindow>& windows, bool isOnMeetTab, bool force) = 0;
  // The main window's title changed; whether it still shows the Meet tab is
  // being worked out. Called from any thread.
  virtual void onTabVisibilityResolutionPending() = 0;
  virtual void onTabVisibilityChanged(bool isOnMeetTab) = 0;
  // A read of the browser's windows begun at `readStart` (monotonic, on the
  // capture clock) found the Meet tab showing in the captured main window.
  virtual void onTabConfirmed(base::MonotonicTime readStart) = 0;
  // The recording's one "recording-ended".
  virtual const std::shared_ptr<RecordingEndedLatch>& latch() const = 0;
};

struct GoogleMeetRecordingRequest {
  std::shared_ptr<Meeting> meeting;
  PlenumDesktopSdkConfig config;
  std::vector<GoogleMeetWindow> windows;
  std::string uploadToken;
  std::vector<RealtimeEndpoint> realtimeEndpoints;
  // The browser's process, when it runs.
  std::optional<std::int32_t> targetPid;
  std::string applicationTitle;
  bool isOnMeetTab = true;
  // The browser's share picker, watched while the browser runs; null when
  // it is not (no accessibility, or Chromium accessibility switched off).
  std::shared_ptr<DesktopMediaPickerObserver> mediaPicker;
  // The recorder's reports, callable from any thread: done (the core
  // finished) and error.
  std::function<void()> onDone;
  std::function<void()> onError;
};

// Throws DesktopSdkError when the core library cannot make the recording.
using GoogleMeetRecordingMaker =
    std::function<std::shared_ptr<GoogleMeetMeetingRecording>(GoogleMeetRecordingRequest)>;

}  // namespace plenum
