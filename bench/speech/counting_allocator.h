#pragma once
// Counts every heap allocation of the process (the program that links
// counting_allocator.cc replaces the global operator new).

#include <cstdint>

namespace bench {

std::uint64_t heapAllocations();

}  // namespace bench
