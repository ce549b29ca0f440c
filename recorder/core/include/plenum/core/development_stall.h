#pragma once
// DevelopmentStall: a test hook of the hang watch. Under the development
// switch PLENUM_DESKTOP_SDK_DEV, PLENUM_DEV_STALL_LINE names one of the
// process's own watched lines of work ("CommandServer.thread",
// "PlenumDesktopSdk.callbackQueue", "ai.plenum.dsdk.output"); the first
// command after "init" then holds that line with one task (hold()) until the
// hang watch has reported that task (releaseHeld), or for a minute at most,
// so that tests see the hang report of the real process. Without the switch,
// or without the variable, there is none. Thread-safe.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "base/environment.h"

namespace plenum {

class DevelopmentStall {
 public:
  static std::shared_ptr<DevelopmentStall> fromEnvironment(const base::EnvironmentLookup& environment);

  explicit DevelopmentStall(std::string line) : line_(std::move(line)) {}

  // The name of the line of work to stall.
  const std::string& line() const { return line_; }

  // Blocks the calling thread until releaseHeld() of that thread.
  void hold();
  // Ends the hold when `thread` (a kernel thread id) is the one held now;
  // false otherwise (nothing held yet, or another thread: a report of some
  // other task of the line is not the stall's).
  bool releaseHeld(int thread);

 private:
  const std::string line_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int heldThread_ = 0;
  bool released_ = false;
};

}  // namespace plenum
