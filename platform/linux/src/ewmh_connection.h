#pragma once
// EwmhConnection: one connection to the X server and what the workspace reads
// and asks of it through the window manager conventions (EWMH and ICCCM):
// client windows, the active window, the application a window belongs to,
// and activation. Without a window manager (a bare Xvfb) it falls back to the
// root window's children, the input focus, raising and focusing.
// Internal to platform_native. Each call is self-contained; not thread-safe.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/workspace.h"

namespace platform::native {

class EwmhConnection {
 public:
  using Window = std::uint32_t;

  // Connects to `display`, or to $DISPLAY when empty.
  explicit EwmhConnection(const std::string& display);
  ~EwmhConnection();
  EwmhConnection(const EwmhConnection&) = delete;
  EwmhConnection& operator=(const EwmhConnection&) = delete;

  // False when there is no display or the connection broke.
  bool connected() const;
  int fileDescriptor() const;

  // The application windows, bottom of the stack first where known.
  std::vector<Window> clientWindows() const;
  // The window of the frontmost application, if any.
  std::optional<Window> activeWindow() const;
  std::optional<RunningApplication> applicationOf(Window window) const;
  // True when an EWMH window manager runs.
  bool hasWindowManager() const;
  struct WindowInfo {
    std::string title;
    // The window's area in root coordinates (its client area, without the
    // window manager's frame).
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool viewable = false;
  };
  // Title (_NET_WM_NAME, else WM_NAME), area and map state; nullopt when the
  // window does not exist.
  std::optional<WindowInfo> describe(Window window) const;

  struct Monitor {
    std::uint32_t id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };
  // The RandR monitors (id: the monitor's first output), or the whole screen
  // as monitor 1 when RandR tells of none.
  std::vector<Monitor> monitors() const;

  // The colour of the root window's pixel at (x, y) (red, green, blue);
  // none when it cannot be read or its pixel format is not 24-bit TrueColor.
  std::optional<std::array<std::uint8_t, 3>> rootPixel(int x, int y) const;

  // Brings the windows to the front in order, the last one on top with the
  // focus. False when the server refused.
  bool activate(const std::vector<Window>& windows);

  // Asks for property changes of the root window on this connection.
  bool watchActiveWindow();
  // Reads the events received so far without blocking; true when the active
  // window property changed among them.
  bool takeActiveWindowChanges();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::native
