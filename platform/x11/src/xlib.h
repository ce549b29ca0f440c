#pragma once
// Xlib and the extensions the keyboard backends use, without Xlib's Status
// macro, which would rename base::Status. Include this in place of the X
// headers themselves. Internal to platform_x11.

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#undef Status
