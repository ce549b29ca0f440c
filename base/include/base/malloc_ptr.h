#pragma once
// MallocPtr: owns memory a C library handed over to be released with free()
// (an xcb reply, a string from a C API).

#include <cstdlib>
#include <memory>

namespace base {

struct FreeWithFree {
  void operator()(void* memory) const { std::free(memory); }
};

template <class T>
using MallocPtr = std::unique_ptr<T, FreeWithFree>;

}  // namespace base
