#include "testing/display_grab.h"

#include <X11/Xlib.h>

namespace qmtest {

DisplayGrab::DisplayGrab(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return;
  XGrabServer(connection);
  XSync(connection, False);  // granted once the round trip returns
  connection_ = connection;
}

DisplayGrab::~DisplayGrab() { release(); }

void DisplayGrab::release() {
  auto* connection = static_cast<Display*>(connection_);
  if (!connection) return;
  XUngrabServer(connection);
  XSync(connection, False);
  XCloseDisplay(connection);
  connection_ = nullptr;
}

}  // namespace qmtest
