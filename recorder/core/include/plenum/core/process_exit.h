#pragma once
// ProcessExit: how the recorder process ends on its own. The process ends
// at once (std::_Exit, or std::abort), without destructors, since its other
// threads may still be using what they would destroy. Before that, the
// steps added run in order: those for every end first (undoing what the
// process changed on the shared desktop, such as the keys mapped for
// typing), then, before an orderly exit only, those that finish what must
// not be cut short (the core library's files).
//
// The first end asked for is the one: an end asked for from another thread
// meanwhile waits for it, and one asked for from within a step ends the
// process at once, without running the steps again. Thread-safe.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plenum {

class ProcessExit {
 public:
  // Adds a step to run before any end, an abort included.
  void beforeEnd(std::function<void()> step);
  // Adds a step to run before an orderly exit, after those of any end.
  void beforeExit(std::function<void()> step);

  // Runs the steps, flushes the standard streams and ends the process with
  // `status`.
  [[noreturn]] void exit(int status);
  // Runs the steps for any end and ends the process with an abnormal
  // termination status (std::abort, which the crash reports see).
  [[noreturn]] void abort();

 private:
  // True on the first end asked for; false when a step asked for one. Never
  // returns to another thread asking meanwhile: it waits for the end.
  bool claimEnd();
  void run(const std::vector<std::function<void()>>& steps);

  std::mutex mutex_;
  std::vector<std::function<void()>> anyEnd_;
  std::vector<std::function<void()>> exitOnly_;
  std::atomic<std::thread::id> ending_{};
};

}  // namespace plenum
