#pragma once
// The limit of open files: the process table keeps a descriptor for each
// process of the machine, more than the usual soft limit (1,024) allows.

namespace platform::native {

// Raises this program's soft limit of open files to its hard limit, at the
// first call only. Thread-safe.
void raiseOpenFileLimit();

}  // namespace platform::native
