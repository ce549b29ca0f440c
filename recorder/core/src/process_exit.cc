#include "plenum/core/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace plenum {

void ProcessExit::beforeEnd(std::function<void()> step) {
  std::lock_guard lock(mutex_);
  anyEnd_.push_back(std::move(step));
}

void ProcessExit::beforeExit(std::function<void()> step) {
  std::lock_guard lock(mutex_);
  exitOnly_.push_back(std::move(step));
}

bool ProcessExit::claimEnd() {
  std::thread::id ending{};
  if (ending_.compare_exchange_strong(ending, std::this_thread::get_id())) return true;
  // A step asked for an end: the steps are under way on this thread.
  if (ending == std::this_thread::get_id()) return false;
  // Another thread ends the process.
  for (;;) ::pause();
}

void ProcessExit::run(const std::vector<std::function<void()>>& steps) {
  std::vector<std::function<void()>> copy;
  {
    std::lock_guard lock(mutex_);
    copy = steps;
  }
  for (const auto& step : copy) step();
}

void ProcessExit::exit(int status) {
  if (claimEnd()) {
    run(anyEnd_);
    run(exitOnly_);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

void ProcessExit::abort() {
  if (claimEnd()) run(anyEnd_);
  std::abort();
}

}  // namespace plenum
