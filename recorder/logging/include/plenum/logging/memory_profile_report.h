#pragma once
// The memory profile report: the process's heap as one JSON object.
//
//   "schema" 2, "generated_unix_ms", "window_secs",
//   "blocks_enumerated", "blocks_observed", "blocks_sampled" (live blocks
//   the heap profile accounts for), "stride" (1: the heap profiler records
//   every allocation), "scale" (1.0), "bytes_total_sampled",
//   "overflow_dropped" (0), "sites_dropped" (sites past the map's 50000),
//   "blocks_implausible" (0),
//   "malloc_in_use_bytes", "malloc_blocks_in_use" (the bytes and blocks
//   the program holds, as tcmalloc counts them where it is the process's
//   allocator; under glibc's allocator the in-use bytes of its arenas and
//   mapped blocks, and the mapped blocks, since the arenas keep no block
//   count),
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
// the mapped libraries. A profile without a live block gives no report.
//
// Names that are not UTF-8 (an image under a path in another encoding) are
// written with U+FFFD in place of the bytes that are not; an image name is
// cut at 511 bytes, before a character it would split.
//
// The build logs on the given logger: the cost of its phases ("timing:
// enumerate …" for reading the profile's stack lines, "lookups …" for
// grouping them by stack, "symbolicate and encode …"), a summary line
// ("built: …"), and each failure as a warning. Thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plenum {

class PlenumLogger;

struct HeapProfileSite {
  std::uint64_t bytes = 0;   // live bytes
  std::int64_t count = 0;    // live blocks
  std::vector<std::uint64_t> frames;
  bool operator==(const HeapProfileSite&) const = default;
};

struct ParsedHeapProfile {
  // The allocation stacks that still hold memory, in the profile's order.
  std::vector<HeapProfileSite> sites;
  // Stack lines holding memory whose stack cannot be read, the last line
  // of a profile cut short among them.
  std::int64_t unreadableStacks = 0;
};

// Lines that are neither the header nor stack lines are skipped.
ParsedHeapProfile parseHeapProfile(std::string_view profile);

inline constexpr std::size_t kMaxReportedSites = 200;
inline constexpr std::size_t kMaxSites = 50000;

// The report's JSON text, or nothing after a failure it has logged.
std::optional<std::string> buildMemoryProfileReport(const PlenumLogger& logger, double windowSeconds,
                                                    std::string_view heapProfile);

}  // namespace plenum
