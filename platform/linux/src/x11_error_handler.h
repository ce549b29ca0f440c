#pragma once
// Makes Xlib errors (a window that went away while it was being captured)
// non-fatal for the whole process, once. Internal to platform_native.

namespace platform::native {

void installNonFatalXErrorHandler();

}  // namespace platform::native
