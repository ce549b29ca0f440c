#pragma once
// The X side of "AXTitleChanged": while an observer waits for title changes
// of an application, the X server's name changes of its top-level windows
// are delivered as "AXTitleChanged" of the matching accessible window, beside
// the accessibility bus's own name events. Whichever comes first is heard
// first; observers also hear the later one. AT-SPI thread only. Internal to
// platform_atspi.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/ax_element.h"
#include "x11_title_watch.h"

namespace platform::native {

struct AtspiCore;

// The watch of one application's window names.
struct X11Titles {
  std::string bus;
  // X window -> its accessible window, learnt while the names agree.
  std::map<std::uint32_t, AXElement> windows;
  std::unique_ptr<X11TitleWatch> watch;
};

// Starts the watch of `pid`'s window names unless it runs; nothing without
// an X display.
void watchX11Titles(AtspiCore& core, int pid, const std::string& bus);
// Ends the watches no title registration needs any more.
void pruneX11Titles(AtspiCore& core);

}  // namespace platform::native
