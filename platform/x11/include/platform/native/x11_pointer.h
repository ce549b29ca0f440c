#pragma once
// The mouse pointer on an X display (XTest events, XInput2 raw motion for
// the user's idle time). Without a display its calls fail with
// "x11.unavailable" and the idle time is unknown.

#include <memory>
#include <string>

#include "platform/synthetic_pointer.h"

namespace platform::native {

// Connects to `display` ($DISPLAY when empty).
std::shared_ptr<SyntheticPointer> createX11Pointer(const std::string& display = {});

}  // namespace platform::native
