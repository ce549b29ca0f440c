#pragma once
// X11KeyEvents: one connection to the X server with a thread of its own that
// reads global key events: key presses and releases of passively grabbed
// combinations, and XInput2 raw key presses. Everything that touches the
// connection runs on that thread; other threads hand it work with run().
// Without a display (or when it breaks) it is unavailable and run() fails.
// Internal to platform_x11. Thread-safe.

#include "xlib.h"

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace platform::native {

class X11KeyEvents {
 public:
  // Receives every event read from the connection, on the event thread;
  // the data of extension events (xcookie.data) is claimed for it.
  using EventHandler = std::function<void(Display*, XEvent&)>;

  // Connects to `display` ($DISPLAY when empty) and starts the thread.
  explicit X11KeyEvents(const std::string& display);
  ~X11KeyEvents();  // stops and joins the thread
  X11KeyEvents(const X11KeyEvents&) = delete;
  X11KeyEvents& operator=(const X11KeyEvents&) = delete;

  bool available() const;

  // Runs `work` on the event thread (inline when called there) and waits for
  // it. Fails when the connection is unavailable.
  base::Status run(const std::function<base::Status(Display*)>& work);

  // Adds a receiver of events; returns its id for removeHandler().
  std::uint64_t addHandler(EventHandler handler);
  void removeHandler(std::uint64_t id);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::native
