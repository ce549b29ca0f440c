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

// Tenths of a second: "12.3 s".
std::string tookText(std::chrono::steady_clock::duration took) {
  const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string watchLine(std::chrono::milliseconds bound, std::string_view from) {
  return "plenumhost: the process did not end within " + boundText(bound) + " of " + std::string(from) + " (still ";
}

}  // namespace

ProcessExit::ProcessExit(std::chrono::milliseconds bound) : bound_(bound) {}

void ProcessExit::beforeEnd(std::string what, std::function<void()> step) {
  std::lock_guard lock(mutex_);
  anyEnd_.push_back({std::move(what), std::move(step)});
}

void ProcessExit::beforeExit(std::string what, std::function<void()> step, std::chrono::milliseconds bound) {
  std::lock_guard lock(mutex_);
  exitOnly_.push_back({std::move(what), std::move(step), bound});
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
  // Made before any wait: by then a stuck thread may hold any lock, the
  // allocator's included.
  parts_.push_back({std::chrono::steady_clock::now() + bound_, watchLine(bound_, "the end asked for")});
  for (const auto& step : claimedExitOnly_) parts_.push_back({{}, watchLine(step.bound, "the step's start")});
  parts_.push_back({{}, watchLine(bound_, "the end of its steps")});
  {
    std::lock_guard lock(watchMutex_);
    watched_ = &parts_.front();
  }
  const std::string after = "); it ends now without waiting any longer\n";
  try {
    std::thread([this, after] {
      std::unique_lock lock(watchMutex_);
      for (;;) {
        // Woken as soon as the next part is given: it has a bound of its own,
        // shorter or longer than what is left of this one.
        const Watch* part = watched_;
        if (watchChanged_.wait_until(lock, part->deadline, [&] { return watched_ != part; })) continue;
        const std::string* step = current_.load();
        writeError(part->line);
        writeError(step ? std::string_view(*step) : std::string_view("after its steps"));
        writeError(after);
        std::_Exit(kUnfinishedStatus);
      }
    }).detach();
  } catch (const std::system_error& error) {
    writeError(std::string("plenumhost: no watchdog for the end (") + error.what() + "); it waits for its steps\n");
  }
}

void ProcessExit::watch(Watch& part, std::chrono::steady_clock::time_point deadline) {
  {
    std::lock_guard lock(watchMutex_);
    part.deadline = deadline;
    watched_ = &part;
  }
  watchChanged_.notify_one();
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

void ProcessExit::runExitSteps() {
  if (claimedExitOnly_.empty()) return;
  inStep_ = true;
  for (std::size_t i = 0; i < claimedExitOnly_.size(); ++i) {
    const Step& step = claimedExitOnly_[i];
    const auto start = std::chrono::steady_clock::now();
    current_.store(&step.what);
    watch(parts_[i + 1], start + step.bound);
    step.run();
    writeError("plenumhost: " + step.what + " took " + tookText(std::chrono::steady_clock::now() - start) + "\n");
  }
  current_.store(nullptr);
  inStep_ = false;
  watch(parts_.back(), std::chrono::steady_clock::now() + bound_);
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
    if (kind != Kind::abort) runExitSteps();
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
