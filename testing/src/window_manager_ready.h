#pragma once
// Waits on X events until a window manager runs on a display: it announced
// itself (_NET_SUPPORTING_WM_CHECK on the root window) and manages a probe
// window (WM_STATE on it), which it does only once its own start-up is over.
// Internal to qm_testing.

#include <xcb/xcb.h>

#include <chrono>
#include <functional>

namespace qmtest {

enum class WindowManagerStage {
  absent,     // no announcement yet
  announced,  // announced, but the probe is not managed yet
  managing,   // the probe is managed: the window manager runs
};

// How far the window manager came by `deadline`, or by the time `gaveUp`
// held (checked at least every 100 ms, e.g. its process exited). Throws
// std::runtime_error when the display cannot be used.
WindowManagerStage awaitWindowManager(xcb_connection_t* connection, const std::function<bool()>& gaveUp,
                                      std::chrono::steady_clock::time_point deadline);

}  // namespace qmtest
