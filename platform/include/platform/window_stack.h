#pragma once
// WindowStack: which window a pointer click at a point of the screen
// reaches, as the window server stacks the top-level windows (a window kept
// above the others, such as a program's floating controls, takes the
// clicks on its area whichever program is in front). Thread-safe.

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "platform/ax_value.h"

namespace platform {

class WindowStack {
 public:
  virtual ~WindowStack() = default;

  // The window-server id of the application window a click at `point`
  // (global accessibility coordinates) reaches: the topmost window there
  // that takes input. A point on the frame the window manager draws around
  // a window gives that frame's id, which is no application window's.
  // nullopt when no window is there (the desktop's background); fails when
  // the window server cannot tell.
  virtual base::Result<std::optional<std::uint32_t>> windowAt(AXPoint point) const = 0;
};

}  // namespace platform
