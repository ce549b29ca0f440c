#pragma once
// The memory profile report: the process's heap as one JSON object.
//
//   "schema" 2, "generated_unix_ms", "window_secs",
//   "blocks_enumerated", "blocks_observed", "blocks_sampled" (live blocks
//   the heap profile accounts for), "stride" (1: the heap profiler records
//   every allocation), "scale" (1.0), "bytes_total_sampled",
//   "overflow_dropped" (0), "sites_dropped" (sites past the map's 50000),
//   "blocks_implausible" (0),
//   "malloc_in_use_bytes" (in-use bytes of the allocator's arena and of
//   mapped blocks), "malloc_blocks_in_use" (mapped blocks; the arena keeps
//   no block count),
//   "images": [{"name", "load_address" ("0x…"), "slide", "uuid" (the GNU
//              build id in upper-case hexadecimal, when the image has one)}],
//   "sites": [{"bytes", "count", "frames", "frame_addresses"}] (the 200
//            largest allocation stacks, largest first; each frame as
//            "<symbol> + <offset>" where the loader names it, else "0x…"),
//   "phys_footprint_bytes" (resident set, when /proc can be read).
//
// The sites come from a heap profile in the text form of the heap
// profiler (GetHeapProfile): its header line, one line per allocation stack
// ("<live objects>: <live bytes> [<objects>: <bytes>] @ <addresses>"), then
// the mapped libraries. Without a profile the report has no sites.
// Thread-safe.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace plenum {

struct HeapProfileSite {
  std::uint64_t bytes = 0;   // live bytes
  std::int64_t count = 0;    // live blocks
  std::vector<std::uint64_t> frames;
  bool operator==(const HeapProfileSite&) const = default;
};

// The allocation stacks of a heap profile that still hold memory, in the
// profile's order; lines that are not stack lines are skipped.
std::vector<HeapProfileSite> parseHeapProfile(std::string_view profile);

inline constexpr std::size_t kMaxReportedSites = 200;
inline constexpr std::size_t kMaxSites = 50000;

std::string buildMemoryProfileReport(const base::Clock& clock, double windowSeconds,
                                     std::string_view heapProfile = {});

}  // namespace plenum
