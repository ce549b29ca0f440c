#pragma once
// DevelopmentStall: a test hook of the hang watch. Under the development
// switch PLENUM_DESKTOP_SDK_DEV, PLENUM_DEV_STALL_QUEUE names one of the
// process's own watched lines of work ("CommandServer.thread",
// "PlenumDesktopSdk.callbackQueue", "ai.plenum.dsdk.output"); "init" then
// holds that line with one task (hold()) until the hang watch has reported
// it, or for a minute at most, so that tests see the hang report of the real
// process. Without the switch, or without the variable, there is none.
// Thread-safe.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "base/environment.h"

namespace plenum {

class DevelopmentStall {
 public:
  static std::shared_ptr<DevelopmentStall> fromEnvironment(const base::EnvironmentLookup& environment);

  explicit DevelopmentStall(std::string queue) : queue_(std::move(queue)) {}

  // The name of the line of work to stall.
  const std::string& queue() const { return queue_; }

  // Blocks the calling thread until release().
  void hold();
  void release();

 private:
  const std::string queue_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

}  // namespace plenum
