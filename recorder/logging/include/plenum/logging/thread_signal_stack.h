#pragma once
// The alternate signal stack of a thread. The crash reporter's handler runs
// on it, so that a fault of the thread's own stack (an overflow) is still
// reported. The kernel keeps one such stack per thread: a thread without
// one of its own dies of an overflow without a report. The crash reporter
// gives one to the thread that installs it; plenumhost gives one to every
// thread it starts (core/main/thread_start.cc).

namespace plenum {

// Gives the calling thread an alternate signal stack (256 KiB and a guard
// page, mapped for it), released when the thread ends. Keeps a stack the
// thread has already. False when none could be given. Not
// async-signal-safe; thread-safe.
bool ensureThreadSignalStack();

}  // namespace plenum
