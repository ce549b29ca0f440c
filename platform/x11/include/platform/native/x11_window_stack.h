#pragma once
// The window stack of an X display: which top-level window a click at a
// point reaches, as the X server itself finds it (the topmost mapped child
// of the root whose area, and input shape, hold the point), told as the
// application window inside the window manager's frame. Without a display
// windowAt() fails with "x11.unavailable".

#include <memory>
#include <string>

#include "platform/window_stack.h"

namespace platform::native {

// Connects to `display` ($DISPLAY when empty) on first use.
std::shared_ptr<WindowStack> createX11WindowStack(const std::string& display = {});

}  // namespace platform::native
