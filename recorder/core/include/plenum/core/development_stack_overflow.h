#pragma once
// A test hook of the crash reports. Under the development switch
// PLENUM_DESKTOP_SDK_DEV, PLENUM_DEV_STACK_OVERFLOW (present, any value)
// makes the first command after "init" overflow the stack of a worker
// thread, so that tests see the crash report of a fault on a thread other
// than the one that installed the crash reporter.

#include "base/environment.h"
#include "base/executor.h"

namespace plenum {

bool developmentStackOverflowAsked(const base::EnvironmentLookup& environment);

// Posts to `workers` a task that calls itself until its thread's stack
// overflows (the process then ends with SIGSEGV).
void overflowAWorkerStack(base::Executor& workers);

}  // namespace plenum
