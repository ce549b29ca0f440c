#include "plenum/core/process_exit.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace plenum {
namespace {

// Straight to the descriptor: the watchdog writes while other threads may
// be stuck anywhere, the standard streams' locks included.
void writeError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string boundText(std::chrono::milliseconds bound) {
  if (bound.count() % 1000 == 0) return std::to_string(bound.count() / 1000) + " s";
  return std::to_string(bound.count()) + " ms";
}

}  // namespace

ProcessExit::ProcessExit(std::chrono::milliseconds bound) : bound_(bound) {}

void ProcessExit::beforeEnd(std::string what, std::function<void()> step) {
  std::lock_guard lock(mutex_);
  anyEnd_.push_back({std::move(what), std::move(step)});
}

void ProcessExit::beforeExit(std::string what, std::function<void()> step) {
  std::lock_guard lock(mutex_);
  exitOnly_.push_back({std::move(what), std::move(step)});
}

void ProcessExit::claimEnd() {
  std::thread::id ending{};
  if (ending_.compare_exchange_strong(ending, std::this_thread::get_id())) {
    {
      std::lock_guard lock(mutex_);
      claimedAnyEnd_ = std::exchange(anyEnd_, {});
      claimedExitOnly_ = std::exchange(exitOnly_, {});
    }
    startWatchdog();
    return;
  }
  if (ending == std::this_thread::get_id()) return;
  // Another thread ends the process.
  for (;;) ::pause();
}

void ProcessExit::startWatchdog() {
  // Made before the wait: by then a stuck thread may hold any lock, the
  // allocator's included.
  const std::string before = "plenumhost: the process did not end within " + boundText(bound_) +
                             " of the end asked for (still ";
  const std::string after = "); it ends now without waiting any longer\n";
  const auto deadline = std::chrono::steady_clock::now() + bound_;
  try {
    std::thread([this, before, after, deadline] {
      while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
      const std::string* step = current_.load();
      writeError(before);
      writeError(step ? std::string_view(*step) : std::string_view("after its steps"));
      writeError(after);
      std::_Exit(kUnfinishedStatus);
    }).detach();
  } catch (const std::system_error& error) {
    writeError(std::string("plenumhost: no watchdog for the end (") + error.what() + "); it waits for its steps\n");
  }
}

void ProcessExit::run(const std::vector<Step>& steps) {
  inStep_ = true;
  for (const auto& step : steps) {
    current_.store(&step.what);
    step.run();
  }
  current_.store(nullptr);
  inStep_ = false;
}

void ProcessExit::begin() {
  claimEnd();
  // Within a step, or once they ran: nothing more to do here.
  if (inStep_ || endStepsRan_) return;
  endStepsRan_ = true;
  run(claimedAnyEnd_);
}

void ProcessExit::end(Kind kind, int value) {
  claimEnd();
  // An end asked for from within a step ends the process at once.
  if (!inStep_) {
    begin();
    if (kind != Kind::abort) run(claimedExitOnly_);
  }
  if (kind == Kind::abort) std::abort();
  std::fflush(stdout);
  std::fflush(stderr);
  if (kind == Kind::signal) {
    std::signal(value, SIG_DFL);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, value);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    ::raise(value);
    value += 128;  // the shell's status for it, should the signal not end the process
  }
  std::_Exit(value);
}

void ProcessExit::exit(int status) { end(Kind::exit, status); }

void ProcessExit::abort() { end(Kind::abort, 0); }

void ProcessExit::endBySignal(int signal) { end(Kind::signal, signal); }

}  // namespace plenum
