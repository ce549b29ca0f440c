#pragma once
// MeetTabSwitchGuard: blanks the recording the moment the captured main
// window's title changes, on the thread that hears the change, before the
// detector's strand (which may be busy reading the browser's windows) gets to
// it. The strand arms it with the window it captures and what to tell;
// a title change of that window then tells it at once. Thread-safe.

#include <functional>
#include <mutex>
#include <optional>

#include "platform/ax_element.h"

namespace plenum {

class MeetTabSwitchGuard {
 public:
  using Pending = std::function<void()>;

  // Title changes of `window` call `pending` from now on.
  void arm(platform::AXElement window, Pending pending);
  void disarm();
  // True when `element` is the armed window; its pending was called.
  bool titleChanged(const platform::AXElement& element) const;

 private:
  mutable std::mutex mutex_;
  std::optional<platform::AXElement> window_;
  Pending pending_;
};

}  // namespace plenum
