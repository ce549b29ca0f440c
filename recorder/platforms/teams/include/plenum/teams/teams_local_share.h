#pragma once
// TeamsLocalShare: what the local user presents during a Teams recording,
// decided afresh on every tick (once a second, and after each capture
// set-up) and handed to the recording's share capture, and whether the core
// is to hear that a share (local or remote) is on.
//
// The app (platform "teams") presents when Teams's own sharing state says
// so; the source is the first window with the desktop's sharing indicator,
// else a window the capture log reports shared by another process, else the
// frame of Teams's sharing indicator.
//
// The web client (platform "teams-web", in a browser) is judged, first rule
// first: the page's "Share content" button on screen (nobody presents); the
// desktop's shared windows and the browser's tab-sharing bar; a screen
// picked in the browser's share picker (its display, by the number in the
// picker row's text or as the only display); the capture log, or where the
// desktop has none, a window picked in the picker while the page presents;
// the page's own sharing indicator (the only display, else the indicator's
// frame).
// The browser's own share dialog is never taken for a shared window: it is
// told by its process (the browser's) and its role (a dialog), whatever the
// interface language.
//
// Displays are the screen capture's displays in its order (RandR monitors
// on X11). A desktop without a capture log, or whose browsers draw no tab
// border, simply never answers those questions.
//
// In test mode under the development switch the test harness's state
// replaces all of this.
//
// Not thread-safe: it lives on its recorder's strand.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "plenum/logging/plenum_logger.h"
#include "plenum/readers/diagnostic_log_state.h"
#include "plenum/screenshare/screen_share_recorder.h"
#include "plenum/teams/teams_call_scrapes.h"

namespace platform {
class ScreenCapture;
}

namespace plenum {

class CaptureLogObserver;
class DesktopMediaPickerObserver;
class KestrelMeetingRecorder;

// Where the local share goes (the recording's ScreenShareRecorder).
class TeamsShareCapture {
 public:
  virtual ~TeamsShareCapture() = default;
  virtual void start(const ScreenShareFrame& frame) = 0;
  virtual void end(bool emitScreenOff) = 0;
};

class TeamsLocalShare {
 public:
  struct Sources {
    std::shared_ptr<TeamsCallScrapes> scrapes;
    // The browser's share picker (web meetings); null for the app.
    std::shared_ptr<DesktopMediaPickerObserver> picker;
    // The desktop's capture log; null when it has none.
    std::shared_ptr<CaptureLogObserver> captureLog;
    std::shared_ptr<platform::ScreenCapture> screens;
    // The test harness's share state (developmentTestState); unset outside
    // test mode under the development switch.
    std::function<std::optional<DiagnosticLogState>()> testState;
  };

  // What one tick reads of its recording.
  struct Tick {
    // The meeting's application element; null: nothing is decided.
    TeamsCallScrapes::Element app;
    // Window ids of the meeting's own windows (never a shared window).
    std::set<std::uint32_t> meetingWindowIds;
    bool isWeb = false;
    bool audioOnly = false;
  };

  TeamsLocalShare(Sources sources, PlenumLogger logger);

  // One decision; `capture` is null until the recording has joined.
  void sync(const Tick& tick, TeamsShareCapture* capture);
  // Tells the core whether any share is on (nothing for audio-only).
  void apply(KestrelMeetingRecorder& recorder, bool audioOnly) const;

  // The remote share the roster sync sees.
  void setSharingRemotely(bool sharing) { sharingRemotely_ = sharing; }
  bool sharingLocally() const { return sharingLocally_; }
  bool sharingRemotely() const { return sharingRemotely_; }

  // The display a picker row names: the last number in its text counts
  // displays from 1; without one, the only display.
  std::optional<std::uint32_t> displayId(const std::optional<std::string>& pickerDescription) const;
  // The only display, if there is exactly one.
  std::optional<std::uint32_t> singleActiveDisplayId() const;

 private:
  void syncTestState(TeamsShareCapture* capture);
  void syncDesktop(const Tick& tick, TeamsShareCapture* capture);
  void syncWeb(const Tick& tick, TeamsShareCapture* capture);
  void syncWebIndicator(const Tick& tick, TeamsShareCapture* capture);
  bool isBrowserShareDialog(const TeamsCallScrapes::Element& window, int browserPid) const;
  void capture(TeamsShareCapture* capture, const ScreenShareFrame& frame);
  void stop(TeamsShareCapture* capture);

  const Sources sources_;
  const PlenumLogger logger_;
  bool sharingLocally_ = false;
  bool sharingRemotely_ = false;
};

}  // namespace plenum
