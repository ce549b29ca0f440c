#pragma once
// Which process owns a window, and which process has the keyboard focus, on
// an X display. Internal to platform_x11; call on the display's thread.

#include "xlib.h"

namespace platform::native {

// The process that owns `window` through its top-level window's _NET_WM_PID;
// 0 when unknown. Reads through xcb so that a window that vanished meanwhile
// is an error reply, not a fatal Xlib error.
int owningPid(Display* display, Window window);
// The process whose window has the input focus; 0 when none or unknown.
int focusedPid(Display* display);

}  // namespace platform::native
