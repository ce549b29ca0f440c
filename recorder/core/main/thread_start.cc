// Every thread of plenumhost starts with an alternate signal stack of its
// own, so that an overflow of its stack still leaves a crash report. The
// program's pthread_create stands in front of the C library's for every
// thread the process starts: its own (std::thread, the thread pools) and
// those of the libraries it links or loads (GStreamer, the core library),
// which find it first as they find any symbol of the program. The program
// exports it for them (CMakeLists.txt).

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <new>

#include "plenum/logging/thread_signal_stack.h"

namespace {

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct ThreadStart {
  void* (*routine)(void*);
  void* argument;
};

void* startWithSignalStack(void* start) {
  const ThreadStart what = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  (void)plenum::ensureThreadSignalStack();  // without one the thread still runs, as before
  return what.routine(what.argument);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) {
  static const auto next = reinterpret_cast<CreateThread>(::dlsym(RTLD_NEXT, "pthread_create"));
  if (!next) return EAGAIN;
  auto* start = new (std::nothrow) ThreadStart{routine, argument};
  if (!start) return EAGAIN;
  const int created = next(thread, attributes, startWithSignalStack, start);
  if (created != 0) delete start;
  return created;
}
