#pragma once
// HostHangWatch: plenumhost's crash reports and hang watch. Made at start,
// it sends the reports an earlier run left in the folder, installs the crash
// reporter there and starts the hang watchdog (10 s; both it and its 1 s
// look through the test speed factor) on a thread of its own: the lines it
// watches run on the shared pool, and stuck ones may hold every thread
// there. The process's lines of work are then watched: its own queues and
// its command thread as the entry names them, and every queue the meeting
// detectors make for themselves (their strands, holds and readers), as they
// are made.
//
// At "init", initialized() hands the crash reporter the attributes then
// known (the SDK version among them). The development hooks asked for
// (DevelopmentStall, PLENUM_DEV_STACK_OVERFLOW) start with the first command
// after "init" (commandBegun()), once "init" has answered: a line watched
// with its queue is held by a task posted there; one watched without (the
// command thread) by that command itself.
//
// Without a folder, or when the reporter cannot be installed (logged at
// ERROR), nothing is reported and nothing watched. Thread-safe.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/executor.h"
#include "base/task_activity.h"
#include "plenum/core/meeting_detector.h"
#include "plenum/logging/crash_reports.h"

namespace base {
class ThreadPool;
}

namespace plenum {

class DevelopmentStall;
class HangWatchdog;

class HostHangWatch {
 public:
  struct Options {
    std::optional<std::filesystem::path> folder;  // the private runtime folder
    CrashReportSending sending;                   // its logger logs for the watch too
    LogAttributes attributes;                     // the telemetry attributes at start
    base::EnvironmentLookup environment;          // the development hooks' switches
  };

  explicit HostHangWatch(Options options);
  ~HostHangWatch();
  HostHangWatch(const HostHangWatch&) = delete;
  HostHangWatch& operator=(const HostHangWatch&) = delete;

  // Watches the line `name` while its activity lives; `queue`, when given,
  // is where a development stall of it is posted.
  void watch(const std::string& name, std::weak_ptr<const base::TaskActivity> activity,
             std::shared_ptr<base::Executor> queue = nullptr);
  // The same detectors, whose own queues are watched as each maker makes them.
  DetectorFactory watching(DetectorFactory detectors) const;
  // At "init", on the command thread (see above).
  void initialized(const LogAttributes& attributes);
  // On the command thread, as each command line's handling begins (within
  // its task): starts the development hooks after "init" (see above).
  void commandBegun();

 private:
  const bool overflowAsked_;
  std::shared_ptr<DevelopmentStall> stall_;
  std::unique_ptr<base::ThreadPool> watchdogThread_;
  std::shared_ptr<HangWatchdog> watchdog_;
  std::mutex mutex_;
  bool initialized_ = false;
  bool hooksStarted_ = false;
  // Where the development stall goes (none: held in place).
  std::optional<std::shared_ptr<base::Executor>> stallQueue_;
};

}  // namespace plenum
