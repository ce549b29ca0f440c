#pragma once
// What the process's allocator tells of the memory the program holds, for
// the memory profile report.
//
// Where tcmalloc is the process's allocator (plenumhost links it), both
// figures are tcmalloc's: the bytes the program holds
// ("generic.current_allocated_bytes") and the blocks it holds, counted over
// tcmalloc's spans (the objects each span has handed out, less those waiting
// in the thread and transfer caches; a large block is a span of its own).
// The count is exact for a heap that does not change while it is taken;
// with tcmalloc's allocation sampling switched on (TCMALLOC_SAMPLE_PARAMETER,
// which plenumhost does not set), a sampled block's pages count as blocks of
// its size. Elsewhere glibc's mallinfo2 serves: in-use bytes of the arenas
// and of mapped blocks, and the mapped blocks, since the arenas keep no
// block count.
//
// Thread-safe; it allocates (the walk itself does not).

#include <cstdint>

namespace plenum {

struct AllocatorFigures {
  std::uint64_t inUseBytes = 0;
  std::uint64_t blocksInUse = 0;
};

AllocatorFigures allocatorFigures();

}  // namespace plenum
