#pragma once
// The X window of an accessible window. AT-SPI does not tell, so the X
// server's top-level windows of the same process (_NET_WM_PID) are matched
// by title, then by frame. Internal to platform_atspi. Thread-safe.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ax_value.h"

namespace platform::native {

// `display` empty for $DISPLAY. nullopt without a display or a match.
std::optional<std::uint32_t> findWindowId(const std::string& display, int pid, const std::string& title,
                                          const std::optional<AXRect>& frame);

}  // namespace platform::native
