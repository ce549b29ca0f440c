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
// libatspi is not thread-safe: every call runs on one thread of the process
// (shared by all instances), and observer callbacks run there too. Without
// an accessibility bus every call fails with apiDisabled. Thread-safe.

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
    // the system-wide element; without an answer the application with an
    // active window is taken.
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
