#pragma once
// AtspiAccessibility: other applications' accessibility trees over AT-SPI2,
// in the AX vocabulary. Roles map onto AX roles (a direct child of an
// application is its window; a text with several lines is an AXTextArea, one
// line an AXTextField, a password text an AXTextField with the subrole
// AXSecureTextField), names onto AXTitle, descriptions onto AXDescription,
// states onto AXFocused, AXEnabled, AXSelected, AXMinimized and AXMain,
// components onto AXPosition/AXSize/AXFrame, and text through AtspiText:
// AXValue, AXSelectedText, AXSelectedTextRange (in grapheme clusters, where
// AT-SPI counts code points), AXNumberOfCharacters. A password field never
// gives its value or selection. Window ids are the X windows of the same
// process matched by title and frame.
//
// The focused element of an application is the one with the focused state,
// else the one it last had focused while that is still shown: toolkits drop
// the state while their window is inactive, and GTK also while another
// client grabs the keyboard (as the global hot key does while held). The
// system-wide element answers for the application the desktop names
// frontmost (frontmostPid), and has no focused element when that process
// has no accessibility.
//
// libatspi is not thread-safe and cannot connect twice in one process: every
// call runs on one thread of the process, connected to the accessibility
// bus at the first instance's construction and kept until the process ends,
// shared by all instances (as is what they learn of each application's
// focus); observer callbacks run there too. Without an accessibility bus at
// that first construction every call fails with apiDisabled for the life of
// the process. Thread-safe.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/accessibility.h"

namespace platform::native {

struct AtspiCore;

class AtspiAccessibility final : public Accessibility {
 public:
  struct Options {
    // The pid of the frontmost application (from the window manager), for
    // the system-wide element; without an answer the application of another
    // process with an active window is taken.
    std::function<std::optional<int>()> frontmostPid;
    // The X display for window ids; $DISPLAY when empty.
    std::string display;
  };

  explicit AtspiAccessibility(Options options);
  ~AtspiAccessibility() override;

  // The accessibility bus answers and accessibility is switched on
  // (org.a11y.Status.IsEnabled), so applications expose their trees.
  bool isProcessTrusted() const override;
  AXElement systemWide() override;
  AXElement application(int pid) override;
  AXResult<std::unique_ptr<AXObserver>> createObserver(int pid, AXObserverCallback callback) override;

 private:
  std::shared_ptr<AtspiCore> core_;
};

// Whether the session's accessibility bus has accessibility switched on, and
// switching it on (what assistive technologies do; toolkits then expose
// their trees). False without a session bus or accessibility bus.
bool accessibilityEnabled();
bool enableAccessibility();

}  // namespace platform::native
