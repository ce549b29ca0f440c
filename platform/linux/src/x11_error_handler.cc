#include "x11_error_handler.h"

#include <X11/Xlib.h>

#include <mutex>

namespace platform::native {

namespace {

// Xlib's default handler prints the error and exits the process. Errors of
// this process's Xlib connections are requests about windows that went
// away; the code that made them notices on its own.
int ignoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

void installNonFatalXErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(&ignoreError); });
}

}  // namespace platform::native
