#pragma once
// Whether a browser window still shows the Meet call after its title
// changed (the user may have switched the window to another tab while the
// call goes on), and the observer that hears those title changes.
//
// A tab counts as the call's tab only by the call's own marks: the page's
// address is the call's Meet address, or the window's or the page's title
// holds the call's meeting code. A title that merely contains "Meet"
// ("Meeting notes") does not count.
//
// MeetTitleObserver watches "AXTitleChanged" of one browser process and
// reports the element, on the accessibility backend's thread; it holds
// nothing of its owner but the callback. Destroying it ends the watch.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

// What a window showed when its title changed.
struct TabEvidence {
  std::string windowTitle;                 // empty when unreadable
  std::optional<std::string> pageTitle;    // the first web area's title
  std::optional<std::string> pageAddress;  // the first web area's address
  // The page's title when it has one, else the window's.
  std::string effectiveTitle() const { return pageTitle && !pageTitle->empty() ? *pageTitle : windowTitle; }
  bool operator==(const TabEvidence&) const = default;
};

// The window shows the call at `meetingUrl` (canonical Meet address).
bool showsMeetCall(const TabEvidence& evidence, const std::optional<std::string>& meetingUrl);

// Reads the window's title and its first web area (searched 6 levels deep,
// children before grandchildren). Slow: it asks the browser.
TabEvidence readTabEvidence(AXUIWrapper& window);

class MeetTitleObserver {
 public:
  using Changed = std::function<void(const platform::AXElement& element)>;

  // Null when the watch cannot be set up (logged as an error).
  static std::unique_ptr<MeetTitleObserver> start(platform::Accessibility& accessibility, int pid,
                                                  const PlenumLogger& logger, Changed changed);
  ~MeetTitleObserver();

 private:
  explicit MeetTitleObserver(std::unique_ptr<platform::AXObserver> observer) : observer_(std::move(observer)) {}
  std::unique_ptr<platform::AXObserver> observer_;
};

}  // namespace plenum
