#pragma once
// The memory profile report: a snapshot of the process's memory as one JSON
// object. It reads what the process and its allocator already keep
// (dl_iterate_phdr, mallinfo2, /proc/self/smaps_rollup), so nothing walks
// the heap while other threads allocate and free.
//
//   "schema" 2, "generated_unix_ms", "window_secs",
//   "malloc_in_use_bytes" (in-use bytes of the arena and of mapped blocks),
//   "malloc_blocks_in_use" (mapped blocks; the arena keeps no block count),
//   "images": [{"name", "load_address" ("0x…"), "slide", "uuid" (the GNU
//              build id in upper-case hexadecimal, when the image has one)}],
//   "phys_footprint_bytes" (resident set, when /proc can be read).
//
// No allocation call stacks: this platform's allocator does not record them,
// so "sites" is always empty. Thread-safe.

#include <chrono>
#include <string>

#include "base/clock.h"

namespace plenum {

std::string buildMemoryProfileReport(const base::Clock& clock, double windowSeconds);

}  // namespace plenum
