#pragma once
// Termination signals (SIGTERM, SIGINT) as calls on a thread of their own:
// the handler only writes the signal's number into a pipe, and the thread
// reading it calls `onSignal` with it, where any work may be done (the
// process's orderly end, see ProcessExit). Handled so in every thread of the
// process, those that libraries start included, whatever their signal
// masks; SIGINT that the process was started with ignored (a shell's
// background job) stays ignored. The pipe is closed on exec; a child between fork and exec ends by
// the signal as if it had no handler.
//
// Once per process, before the work `onSignal` would do can be needed. The
// thread lives as long as the process.

#include <functional>

#include "base/result.h"

namespace plenum {

base::Status handleTerminationSignals(std::function<void(int signal)> onSignal);

}  // namespace plenum
