#pragma once
// X11TitleWatch: name changes (_NET_WM_NAME, WM_NAME) of one process's
// top-level X windows, as the X server reports them: at once, where the
// accessibility bus's name events may come late on a loaded desktop.
// Windows the process maps later are watched once they appear. The watch
// runs a thread with its own connection; `changed` is called there, once per
// window for each batch of changes read together (a client that sets both
// names is heard once). Internal to platform_atspi.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/subscription.h"

namespace platform::native {

class X11TitleWatch {
 public:
  using Changed = std::function<void(std::uint32_t window)>;

  // Watching from the return on; nullptr without a display. `display`
  // empty for $DISPLAY.
  static std::unique_ptr<X11TitleWatch> start(const std::string& display, int pid, Changed changed);
  // Stops the thread and waits for it; `changed` is not called after.
  ~X11TitleWatch();

 private:
  struct Watcher;
  explicit X11TitleWatch(Subscription running) : running_(std::move(running)) {}
  Subscription running_;
};

}  // namespace platform::native
