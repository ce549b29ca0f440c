#pragma once
// The accessibility toolkit's services over one platform's backends, as a
// process sets them up: the platform's accessibility, screens, processes,
// pointer, keyboard and workspace; pauses on the shared thread pool under
// the given clock; the attribute call counter on a serial queue of its own.

#include <memory>

#include "base/clock.h"
#include "platform/platform.h"
#include "plenum/accessibility/ax_toolkit.h"

namespace plenum {

class LogContext;

AxToolkitServices platformToolkitServices(const platform::Platform& platform, std::shared_ptr<LogContext> log,
                                          const base::Clock& clock);

}  // namespace plenum
