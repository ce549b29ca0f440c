#include "plenum/core/development_stack_overflow.h"

namespace plenum {
namespace {

// Read at every call, so the compiler can neither end the descent nor turn
// it into a loop.
volatile bool descending = true;

[[gnu::noinline]] int descendWithoutEnd(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (!descending) return frame[0];
  return descendWithoutEnd(depth + 1) + frame[0];
}

}  // namespace

bool developmentStackOverflowAsked(const base::EnvironmentLookup& environment) {
  return environment("PLENUM_DESKTOP_SDK_DEV") && environment("PLENUM_DEV_STACK_OVERFLOW");
}

void overflowAWorkerStack(base::Executor& workers) {
  workers.async([] { (void)descendWithoutEnd(0); });
}

}  // namespace plenum
