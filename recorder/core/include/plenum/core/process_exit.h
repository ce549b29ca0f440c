#pragma once
// ProcessExit: how the recorder process ends on its own. The process ends
// at once (std::_Exit, std::abort, or a signal's own action), without
// destructors, since its other threads may still be using what they would
// destroy. Before that, the steps added run in order: those for every end
// first (undoing what the process changed on the shared desktop, such as the
// keys mapped for typing), then, before an orderly end only, those that
// finish what must not be cut short (the core library's files).
//
// The first end asked for is the one: an end asked for from another thread
// meanwhile waits for it, and one asked for from within a step ends the
// process at once, without running the steps again.
//
// No end waits forever, and each part of it waits as long as its own work
// may take. A watchdog thread gives the steps for any end, which may hang
// on the desktop (say a key given back in an X round trip that never
// returns), and what the ending thread does before the orderly end's steps,
// `bound` from the moment the end is claimed; each step of an orderly end
// the bound it was added with, from its start; and what follows them
// `bound` again. When a part is not over within its bound, the watchdog
// writes why on standard error, naming the step under way, and ends the
// process with kUnfinishedStatus without waiting for anything more. Each
// step of an orderly end says on standard error how long it took.
// Thread-safe.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plenum {

class ProcessExit {
 public:
  static constexpr std::chrono::seconds kDefaultBound{10};
  // The status of an end whose steps did not finish within the bound.
  static constexpr int kUnfinishedStatus = 124;

  explicit ProcessExit(std::chrono::milliseconds bound = kDefaultBound);
  ProcessExit(const ProcessExit&) = delete;
  ProcessExit& operator=(const ProcessExit&) = delete;

  // Adds a step to run before any end, an abort included; `what` names it in
  // the watchdog's line. A step added once an end is under way does not run.
  void beforeEnd(std::string what, std::function<void()> step);
  // Adds a step to run before an orderly end, after those of any end, for
  // work that must not be cut short (finishing files): it gets `bound` of
  // its own from its start, whatever the steps before it took.
  void beforeExit(std::string what, std::function<void()> step, std::chrono::milliseconds bound);

  // Claims the end for the calling thread and runs the steps for any end, so
  // that what the thread does next (answering "shutdown") comes after the
  // desktop is given back; its exit() or abort() then runs only what is left.
  // Called again on that thread, it does nothing; from another thread while
  // an end is under way, it waits for that end like the calls below.
  void begin();
  // Runs the steps, flushes the standard streams and ends the process with
  // `status`.
  [[noreturn]] void exit(int status);
  // Runs the steps for any end and ends the process with an abnormal
  // termination status (std::abort, which the crash reports see).
  [[noreturn]] void abort();
  // The orderly end asked for by a termination signal (SIGTERM, SIGINT): the
  // steps of an exit run, then the signal's default action ends the process,
  // so that its parent sees it end by that signal as it would without the
  // handling.
  [[noreturn]] void endBySignal(int signal);

 private:
  struct Step {
    std::string what;
    std::function<void()> run;
    std::chrono::milliseconds bound{};  // an orderly end's step only
  };
  // A part of the end the watchdog bounds: until `deadline` (set once,
  // when the part is given to the watchdog), and the start of its line,
  // made beforehand.
  struct Watch {
    std::chrono::steady_clock::time_point deadline;
    std::string line;
  };
  enum class Kind { exit, abort, signal };

  // Returns on the thread that ends the process, which the first end asked
  // for makes it; never to another thread asking meanwhile: it waits for
  // the end.
  void claimEnd();
  void startWatchdog();
  // Gives the watchdog the next part of the end, bounded by `deadline`.
  void watch(Watch& part, std::chrono::steady_clock::time_point deadline);
  void run(const std::vector<Step>& steps);
  void runExitSteps();
  [[noreturn]] void end(Kind kind, int value);

  const std::chrono::milliseconds bound_;
  std::mutex mutex_;
  std::vector<Step> anyEnd_;
  std::vector<Step> exitOnly_;
  std::atomic<std::thread::id> ending_{};
  // Touched by the ending thread only: the steps taken when it claimed the
  // end (never changed after, so the watchdog may name one), and how far
  // it got.
  std::vector<Step> claimedAnyEnd_;
  std::vector<Step> claimedExitOnly_;
  bool inStep_ = false;
  bool endStepsRan_ = false;
  // The parts of the end: the first from the claim on, one for each step of
  // an orderly end, the last for what follows them. Made when the end is
  // claimed and never resized, so the watchdog may read the one published.
  std::vector<Watch> parts_;
  // The part under way, and the watchdog's wake-up when the next is given.
  // Only the ending thread and the watchdog take the lock, each briefly.
  std::mutex watchMutex_;
  std::condition_variable watchChanged_;
  const Watch* watched_ = nullptr;
  // The step under way, for the watchdog's line.
  std::atomic<const std::string*> current_{nullptr};
};

}  // namespace plenum
