#pragma once
// The X window of an accessible window. AT-SPI does not tell, so the X
// server's top-level windows of the same process (_NET_WM_PID) are matched
// by title, then by frame. Internal to platform_atspi. Thread-safe.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ax_value.h"

namespace platform::native {

// The atom of `name`, interned; XCB_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);

// The top-level windows of process `pid` on the first screen: children of
// the root, and the clients inside window manager frames one level down,
// that carry the process's _NET_WM_PID.
std::vector<xcb_window_t> processWindows(xcb_connection_t* connection, int pid);

// `display` empty for $DISPLAY. nullopt without a display or a match.
std::optional<std::uint32_t> findWindowId(const std::string& display, int pid, const std::string& title,
                                          const std::optional<AXRect>& frame);

}  // namespace platform::native
