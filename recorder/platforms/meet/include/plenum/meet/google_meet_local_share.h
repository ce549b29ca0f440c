#pragma once
// GoogleMeetLocalShare: what the local user presents into a Meet call in a
// Chromium browser, decided afresh on every run (once a second, and after
// each capture restart) and handed to the recording's share capture; and
// whether the core is to hear that a share, local or remote, is on.
//
// The decision draws, in this order, on: the Meet page's own sign that the
// user presents (or, without it, the capture log's live tab share of the
// browser); the test harness's state in test mode; a window picked in the
// browser's share picker; the windows the desktop marks as shared and the
// tabs Chromium's tab-sharing bar shares (cropped to the tab's content);
// a screen picked in the picker (its display by the first number in the
// picker row's text, else the only display); the capture log's shared
// window; and finally the display whose shape matches the presentation.
//
// Displays are the screen capture's displays in its order (RandR monitors
// on X11). A desktop without a capture log simply never answers those
// questions; no browser on this desktop draws a border around the tab it
// shares, so a live tab share that no other sign locates changes nothing.
//
// Not thread-safe: it lives on its recorder's strand.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ax_value.h"
#include "platform/screen_capture.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/meet/google_meet_window.h"
#include "plenum/readers/diagnostic_log_state.h"
#include "plenum/screenshare/screen_share_recorder.h"

namespace plenum {

class AXUIWrapper;
class AxToolkit;
class CaptureLogObserver;
class DesktopMediaPickerObserver;
class GoogleMeetScraper;

class GoogleMeetLocalShare {
 public:
  static constexpr platform::ScreenRect kTestFrame{0, 0, 1280, 720};
  // Two displays whose shapes differ from the presentation's by no more
  // than this apart cannot be told apart.
  static constexpr double kAspectRatioMargin = 0.02;

  using Element = std::shared_ptr<AXUIWrapper>;
  using Elements = std::vector<Element>;

  // What a run reads of the Meet page and the browser's windows.
  class Scrapes {
   public:
    virtual ~Scrapes() = default;
    virtual bool isScreensharingLocally(const GoogleMeetWindow& window) = 0;
    // The element showing the presentation in the Meet window.
    virtual Element rawRemoteScreenShare(const GoogleMeetWindow& window) = 0;
    // Whether Chromium's tab-sharing bar shows, and the windows showing a
    // shared tab other than Meet's.
    virtual std::pair<bool, Elements> screensharedTabWindows(const Element& app) = 0;
    virtual std::optional<platform::AXRect> screensharedTabContentRect(const Element& window) = 0;
    // The windows the desktop marks as shared, in its order.
    virtual Elements screenSharedWindows() = 0;
    virtual Element application(int pid) = 0;
  };

  // Scrapes over the recording's Meet scraper and the toolkit's scraping.
  static std::shared_ptr<Scrapes> scrapesOf(std::shared_ptr<AxToolkit> toolkit,
                                            std::shared_ptr<GoogleMeetScraper> scraper);

  struct Services {
    std::shared_ptr<Scrapes> scrapes;
    std::shared_ptr<platform::ScreenCapture> screens;
    // The browser's share picker; null when none is watched.
    std::shared_ptr<DesktopMediaPickerObserver> picker;
    // Screen capture as the system log tells it; null where there is none.
    std::shared_ptr<CaptureLogObserver> captureLog;
    // The recording's share capture; both unset before the join.
    std::function<void(ScreenShareFrame frame)> startCapture;
    std::function<void(bool emitScreenOff)> endCapture;
    // Tells the core library whether any share is on.
    std::function<void(bool sharing)> reportShare;
    // Test mode's state; unset outside test mode.
    std::function<std::optional<DiagnosticLogState>()> testState;
  };

  // What one run reads of its recording.
  struct Tick {
    const std::vector<GoogleMeetWindow>& windows;
    // The browser's application element; null: made from `pid`.
    Element app;
    // The browser's process; 0 when unknown.
    int pid = 0;
    std::string applicationTitle;
    bool audioOnly = false;
  };

  GoogleMeetLocalShare(Services services, PlenumLogger logger);

  void syncLocalScreenShare(const Tick& tick);
  // Tells the core whether any share is on; nothing for audio-only.
  void syncCoreScreenShareState(bool audioOnly) const;

  // The remote share, as the scrape tick sees it.
  void setSharingRemotely(bool sharing) { sharingRemotely_ = sharing; }
  bool sharingLocally() const { return sharingLocally_; }
  bool sharingRemotely() const { return sharingRemotely_; }

  // The display a presentation in `window` fills: the only display, else
  // the one whose shape matches the presentation's.
  std::optional<std::uint32_t> fullScreenShareDisplay(const GoogleMeetWindow& window);
  // The display a picker row names: the first number in its text counts
  // displays from 1; without one, the only display.
  std::optional<std::uint32_t> displayFromPickerDescription(const std::string& description);
  // The display whose width-to-height ratio is nearest `ratio`, when the
  // next nearest is more than the margin further off.
  static std::optional<std::uint32_t> displayMatchingAspectRatio(
      const std::vector<platform::ShareableDisplay>& displays, double ratio);

 private:
  bool syncFromTestState();
  // The capture log's answer when no shared window is known: true when it
  // decided the run.
  bool syncFromCaptureLog(const Tick& tick, bool tabBarSeen);
  void start(const ScreenShareFrame& target);
  void stopCapture();
  void notSharing();
  std::optional<std::vector<platform::ShareableDisplay>> displays();

  const Services services_;
  const PlenumLogger logger_;
  bool sharingLocally_ = false;
  bool sharingRemotely_ = false;
  bool firstRun_ = true;
};

}  // namespace plenum
