#pragma once
// ZoomScreenShareTracker: follows screen sharing during a Zoom recording.
// A remote share is what the participant sync finds (updateRemoteShare); a
// local share is decided here from Zoom's share status bar window and what
// the user shares (a browser tab, a window, an annotated region, a whole
// display), and drives the recording's screen-share capture. The core
// library hears whether any share is on (applyScreenShareState), and every
// change of how a share began is logged once.
//
// A whole display counts as shared only when its top-left pixel shows
// Zoom's sharing border colour and the share status bar lies on that
// display: one greenish pixel alone never makes a display the shared
// content.
//
// In test mode the share state comes from the harness's file instead of the
// screen (the process entry gives `testState` only for test mode under the
// development switch, reading the private runtime directory).
//
// Not thread-safe: the recorder's strand drives it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "platform/screen_capture.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/readers/diagnostic_log_state.h"
#include "plenum/screenshare/screen_share_recorder.h"

namespace plenum {

class AXUIWrapper;
class AxToolkit;
class CaptureLogObserver;

enum class ScreenShareInitiationMode { none, local, remoteStandard, remoteMultiWindow };
std::string_view toString(ScreenShareInitiationMode mode);

class ZoomScreenShareTracker {
 public:
  // Zoom's sharing border as sampled at a display's top-left pixel.
  static constexpr platform::ScreenColour kShareBorderColour{151, 191, 71};
  static constexpr double kShareBorderMaxDistance = 100;
  static constexpr std::size_t kMaxDisplays = 16;
  // The capture target of test mode.
  static constexpr platform::ScreenRect kTestFrame{0, 0, 1280, 720};
  // The web client's host, as the browser's sharing banner names it.
  static constexpr std::string_view kWebClientHost = "zoom.us";

  struct Services {
    std::shared_ptr<AxToolkit> toolkit;
    // The displays and their pixels.
    std::shared_ptr<platform::ScreenCapture> screens;
    // Screen capture as the system log tells it; null where there is none.
    std::shared_ptr<CaptureLogObserver> captureLog;
    // The recording's screen-share capture; both unset when it has none.
    std::function<void(ScreenShareFrame frame)> startCapture;
    std::function<void(bool emitScreenOff)> endCapture;
    // Tells the core library whether any share is on.
    std::function<void(bool sharing)> reportShare;
    // Test mode's state (see above); unset outside test mode.
    std::function<std::optional<DiagnosticLogState>()> testState;
    // The watched browser's process, when one runs.
    std::function<std::optional<int>()> browserPid;
  };

  ZoomScreenShareTracker(Services services, PlenumLogger logger, bool audioOnly);

  // What the participant sync found; logs a mode change.
  void updateRemoteShare(bool sharingRemotely, std::shared_ptr<AXUIWrapper> dedicatedWindow);
  // Decides the local share and drives the capture.
  void syncLocalScreenShare(const std::shared_ptr<AXUIWrapper>& app);
  void applyScreenShareState();

  ScreenShareInitiationMode currentScreenShareInitiationMode() const;
  bool screensharingLocally() const { return local_; }
  bool screensharingRemotely() const { return remote_; }
  // The last sync saw the browser share a tab to the web client.
  bool browserTabShareSeen() const { return tabShareSeen_; }

  // A browser tab share to the web client, as the browser's tab-sharing bar
  // shows it: none, active but not on screen, or visible in a window.
  struct TabShare {
    bool active = false;
    std::shared_ptr<AXUIWrapper> visibleIn;
  };
  TabShare chromeTabShareState();
  std::optional<platform::ScreenRect> webContentRect(const std::shared_ptr<AXUIWrapper>& window);
  // The display showing the sharing border with the status bar on it.
  std::optional<std::uint32_t> findSharedDisplay(bool logFailure, const std::optional<platform::ScreenRect>& statusBar);
  std::optional<platform::ScreenColour> grabPixel(std::uint32_t displayId);

 private:
  void syncFromTestState();
  void collectSharedContent(const std::shared_ptr<AXUIWrapper>& app, const std::optional<platform::ScreenRect>& statusBar,
                            std::vector<ScreenShareFrame>& targets);
  void logScreenShareInitiationModeChange();

  const Services services_;
  const PlenumLogger logger_;
  const bool audioOnly_;
  bool local_ = false;
  bool remote_ = false;
  bool tabShareSeen_ = false;
  std::shared_ptr<AXUIWrapper> dedicatedWindow_;
  ScreenShareInitiationMode lastLogged_ = ScreenShareInitiationMode::none;
};

}  // namespace plenum
