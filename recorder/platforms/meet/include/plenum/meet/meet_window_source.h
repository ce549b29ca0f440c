#pragma once
// MeetWindowSource: the browser windows the Chromium Meet detector reads on
// its poll passes: the main window of the call, the picture-in-picture
// windows, the Meet addresses of the screen shown after a call was left, and
// whether a call is visibly active.
//
// AccessibilityMeetWindows reads them over accessibility with the Meet
// scrapers. Finding the main window by its selected Meet tab walks every
// window's tab strip, so the window and tab found are kept as a witness for
// up to 10 s (scaled by the test speed factor): while it is fresh, made for
// the same Meet address, not marked dirty, and still holds (the window is
// still there, the tab is still a selected Meet tab inside it), the main
// window is answered from it. Without a selected Meet tab, the first window
// with call controls is the main window. The browsers with window
// structures of their own elsewhere have no Linux build, so one pair of
// scrapers serves every browser here.
//
// Used from the owning detector's strand only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class MeetWindowSource {
 public:
  using Wrappers = UiScrapingService::Wrappers;
  virtual ~MeetWindowSource() = default;

  // The window that shows the call; null when none does. `expectedUrl`: the
  // Meet address the pass expects.
  virtual std::shared_ptr<AXUIWrapper> mainMeetWindow(int pid, const std::optional<std::string>& expectedUrl) = 0;
  virtual Wrappers pipWindows(int pid) = 0;
  // Windows with an active call (for diagnosis).
  virtual Wrappers generalWindows(int pid) = 0;
  virtual std::vector<std::string> afterCallLeftUrls(int pid) = 0;
  // A window whose selected tab is a Meet tab, on screen, with call controls.
  virtual bool hasVisibleActiveMeetWindow(int pid) = 0;
  // Drops what was cached about the main window; `dirty`: it must be
  // searched for again before anything cached is trusted.
  virtual void forgetMainWindow(bool dirty) = 0;
  // The main window's title changed: search again on the next pass.
  virtual void markMainWindowDirty() = 0;
};

class AccessibilityMeetWindows final : public MeetWindowSource {
 public:
  // `scraping` and `clock` outlive this object.
  AccessibilityMeetWindows(UiScrapingService& scraping, const base::Clock& clock, PlenumLogger logger);

  std::shared_ptr<AXUIWrapper> mainMeetWindow(int pid, const std::optional<std::string>& expectedUrl) override;
  Wrappers pipWindows(int pid) override;
  Wrappers generalWindows(int pid) override;
  std::vector<std::string> afterCallLeftUrls(int pid) override;
  bool hasVisibleActiveMeetWindow(int pid) override;
  void forgetMainWindow(bool dirty) override;
  void markMainWindowDirty() override { dirty_ = true; }

  // The witness's largest age (10 s scaled).
  static base::Duration witnessMaximumAge();

 private:
  struct Witness {
    std::shared_ptr<AXUIWrapper> window;
    std::shared_ptr<AXUIWrapper> tab;
    std::optional<std::string> url;
    base::MonotonicTime refreshedAt;
  };
  bool isStale(const Witness& witness, const std::optional<std::string>& expectedUrl) const;
  // The witness's window when it still holds.
  std::shared_ptr<AXUIWrapper> revalidate(const Witness& witness) const;

  UiScrapingService& scraping_;
  const base::Clock& clock_;
  const PlenumLogger logger_;
  std::optional<Witness> witness_;
  bool dirty_ = true;
};

}  // namespace plenum
