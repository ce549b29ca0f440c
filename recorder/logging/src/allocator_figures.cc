#include "allocator_figures.h"

#include <dlfcn.h>
#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The interface only: tcmalloc itself is found at run time, so that the
// programs that keep glibc's allocator do not load it.
#if __has_include(<gperftools/malloc_extension.h>)
#include <gperftools/malloc_extension.h>
#define PLENUM_HAS_TCMALLOC_INTERFACE 1
#endif

namespace plenum {
namespace {

#ifdef PLENUM_HAS_TCMALLOC_INTERFACE

// tcmalloc's extension when tcmalloc is the allocator that serves malloc
// here (it may be loaded without being it).
MallocExtension* tcmallocServingThisProcess() {
  using Instance = MallocExtension* (*)();
  auto instance = reinterpret_cast<Instance>(::dlsym(RTLD_DEFAULT, "_ZN15MallocExtension8instanceEv"));
  if (!instance) return nullptr;
  MallocExtension* extension = instance();
  if (!extension) return nullptr;
  std::unique_ptr<void, decltype(&std::free)> probe(std::malloc(1), &std::free);
  return probe && extension->GetOwnership(probe.get()) == MallocExtension::kOwned ? extension : nullptr;
}

struct SpanTally {
  MallocExtension* extension = nullptr;
  std::uint64_t objects = 0;
};

// A span in use holds `fraction` of its length in objects handed out of it:
// one object for a large block, else as many as its object size fits in
// that part. Runs outside tcmalloc's locks, without allocating.
void countSpan(void* tally, const base::MallocRange* range) {
  if (range->type != base::MallocRange::INUSE) return;
  auto& counted = *static_cast<SpanTally*>(tally);
  const std::size_t objectSize = counted.extension->GetAllocatedSize(reinterpret_cast<const void*>(range->address));
  if (objectSize == 0) return;
  counted.objects += static_cast<std::uint64_t>(
      std::llround(range->fraction * static_cast<double>(range->length) / static_cast<double>(objectSize)));
}

// Objects handed out of their spans but free in a thread's cache or in the
// transfer cache between the threads and the spans.
std::uint64_t cachedObjects(const std::vector<MallocExtension::FreeListInfo>& lists) {
  std::uint64_t objects = 0;
  for (const auto& list : lists) {
    const std::string_view type = list.type ? list.type : "";
    if ((type == "tcmalloc.thread" || type == "tcmalloc.transfer") && list.max_object_size > 0) {
      objects += list.total_bytes_free / list.max_object_size;
    }
  }
  return objects;
}

std::optional<AllocatorFigures> tcmallocFigures() {
  MallocExtension* extension = tcmallocServingThisProcess();
  if (!extension) return std::nullopt;
  AllocatorFigures figures;
  std::size_t bytes = 0;
  if (extension->GetNumericProperty("generic.current_allocated_bytes", &bytes)) figures.inUseBytes = bytes;
  // Room for every list before the walk: what the figures are read into is
  // not among what they count.
  std::vector<MallocExtension::FreeListInfo> lists;
  lists.reserve(4096);
  SpanTally tally{extension};
  extension->Ranges(&tally, countSpan);
  extension->GetFreeListSizes(&lists);
  const std::uint64_t cached = cachedObjects(lists);
  figures.blocksInUse = tally.objects > cached ? tally.objects - cached : 0;
  return figures;
}

#else

std::optional<AllocatorFigures> tcmallocFigures() { return std::nullopt; }

#endif

}  // namespace

AllocatorFigures allocatorFigures() {
  if (auto figures = tcmallocFigures()) return *figures;
  const struct mallinfo2 arenas = ::mallinfo2();
  return {.inUseBytes = arenas.uordblks + arenas.hblkhd, .blocksInUse = arenas.hblks};
}

}  // namespace plenum
