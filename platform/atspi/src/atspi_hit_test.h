#pragma once
// Where an element is shown, as its application tells through the
// accessible's component: the element at a point and scrolling an element
// into view. On the AT-SPI thread only. Internal to platform_atspi.

#include <atspi/atspi.h>

#include "platform/ax_error.h"
#include "platform/ax_value.h"

namespace platform::native {

// The deepest accessible at `point` (screen coordinates) among `start` and
// its descendants, asking each one found for its own child there until none
// is (toolkits answer with a child, browsers with the deepest element): a
// new reference. Fails with noValue when nothing of `start` is at the point
// and notImplemented when `start` has no component to ask.
AXResult<AtspiAccessible*> accessibleAtPoint(AtspiAccessible* start, AXPoint point);

// Scrolls the panels that hold `accessible` until it shows. Fails with
// actionUnsupported without a component, cannotComplete when the
// application refuses.
AXStatus scrollIntoView(AtspiAccessible* accessible);

}  // namespace platform::native
