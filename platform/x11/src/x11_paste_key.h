#pragma once
// The paste key of the window that has the keyboard focus. Terminals take
// Ctrl+V as a control character (0x16) for the program they run, so a
// paste there goes through the terminal's own paste key: Shift+Insert for
// the xterm family (which pastes the primary selection), Ctrl+Shift+V for
// the others. Internal to platform_x11.

#include "xlib.h"

#include "platform/key_combination.h"

namespace platform::native {

// `chord::paste` as the focused window takes it.
KeyCombination pasteKeyForFocus(Display* display);

}  // namespace platform::native
