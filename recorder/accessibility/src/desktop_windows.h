#pragma once
// The desktop's windows and displays as the toolkit reads them (through the
// screen-capture service's list of windows), and screen geometry in the one
// global coordinate system of all monitors. Internal to the toolkit.

#include <optional>
#include <vector>

#include "platform/ax_value.h"
#include "platform/screen_capture.h"
#include "plenum/accessibility/ui_scraping_service.h"

namespace plenum {

class AxToolkit;

// nullopt when the desktop cannot list its windows.
std::optional<std::vector<platform::ShareableWindow>> listWindows(AxToolkit& toolkit, WindowListOption option);
// Every display's frame; empty when there are none or they cannot be listed.
std::vector<platform::AXRect> displayFrames(AxToolkit& toolkit);

bool pointOnAnyScreen(const std::vector<platform::AXRect>& screens, platform::AXPoint point);
bool rectIntersectsAnyScreen(const std::vector<platform::AXRect>& screens, const platform::AXRect& rect);

}  // namespace plenum
