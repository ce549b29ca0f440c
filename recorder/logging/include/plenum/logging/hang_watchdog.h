#pragma once
// HangWatchdog: watches the lines of work that carry the process's work (its
// serial queues and the threads of its own) for a task that does not end.
// Each watched line shows through its base::TaskActivity which task it runs
// and on which thread. Every interval the watchdog looks at them, from its
// own timer executor, which must run on a thread of its own: a watched line
// never runs it, nor does a pool whose threads the watched lines can all
// hold. It posts nothing to them, so an idle process wakes once per interval
// for it. A task seen running for the threshold (10 s) is a stall: logged at
// ERROR ("Hang detected: " and the reason) and reported once, by default as
// a hang report of the stalled thread with that thread's own stack
// (CrashReporter::beginHangReport). A report refused for now (one is still
// being written) is tried again at the next look, while the task runs; so a
// stall that holds up other watched lines (their threads wait for it) leaves
// a report of each. When one thread holds several watched lines (a queue's
// task run in place by another line's thread), its stall is reported once.
// Each task is judged on its own: a task reported (a slow one) does not keep
// the next task of its line from being reported.
//
// A task already running when its line is watched counts from then. A
// watched line is dropped once its activity is gone. Thread-safe.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/executor.h"
#include "base/task_activity.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class HangWatchdog : public std::enable_shared_from_this<HangWatchdog> {
 public:
  static constexpr std::chrono::seconds kDefaultThreshold{10};

  struct Stall {
    std::string line;    // the watched line's name (a queue's, or a thread's)
    int thread = 0;      // the kernel's id of the thread running the task
    std::string reason;  // "<line> has been running one task for <s> s"
  };

  struct Options {
    std::shared_ptr<base::Executor> timer;  // on a thread of its own (see above)
    const base::Clock* clock = &base::Clock::system();
    base::Duration threshold = kDefaultThreshold;
    base::Duration interval = std::chrono::seconds(1);
    PlenumLogger logger;
    // Reports a stall (after its log line); false when it could not be
    // taken now. Unset: a hang report.
    std::function<bool(const Stall&)> report;
    // Run at each look before any report: finishes what the reports left
    // unfinished. Unset with `report` unset: the hang reports' own
    // (CrashReporter::settleHangReport); with a `report` of its own, only
    // what is given here.
    std::function<void()> settle;
  };

  static std::shared_ptr<HangWatchdog> start(Options options);

  // Watches the line of work `name` for as long as its activity lives.
  void watch(std::string name, std::weak_ptr<const base::TaskActivity> activity);
  void stop();

 private:
  struct Watched {
    std::uint64_t id = 0;
    std::string name;
    std::weak_ptr<const base::TaskActivity> activity;
    std::uint64_t task = 0;  // the task last seen running, 0: none
    base::MonotonicTime seenAt{};
    bool logged = false;
    bool reported = false;
  };
  // A stall to report, and where it was seen.
  struct Found {
    Stall stall;
    bool firstSeen = false;  // not logged yet
    std::uint64_t watched = 0;
    std::uint64_t task = 0;
  };

  explicit HangWatchdog(Options options);
  void tick();
  // The stalls among the watched lines as of `now` (lock held).
  std::vector<Found> look(base::MonotonicTime now);
  void markReported(const Found& found);

  const Options options_;
  std::mutex mutex_;
  std::uint64_t nextId_ = 1;
  std::vector<Watched> watched_;
  bool stopped_ = false;
  base::ScopedTask next_;
};

}  // namespace plenum
