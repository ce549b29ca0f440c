#pragma once
// What every capture stream that restarts itself shares: a budget of
// restarts, with the capture service reset before the last three (where
// the desktop has one; elsewhere the log says that nothing is reset); the
// per-status frame counts summarised in one line a minute (scaled by the
// test speed modifier); and the line that names a change of the frames' size.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "plenum/capture/capture_environment.h"

namespace plenum {

class RestartBudget {
 public:
  static constexpr int kAttempts = 5;

  int remaining() const { return remaining_; }
  void refill() { remaining_ = kAttempts; }
  // Spends one attempt (callers check remaining() first); when two or fewer
  // are left, resets the capture service and says so, or, where the
  // desktop has none, says that the stream restarts without a reset.
  void spend(const CaptureEnvironment& environment, const PlenumLogger& logger);

 private:
  int remaining_ = kAttempts;
};

// "completed", "idle", "blank", "suspended", "started", "stopped" or
// "unknown(<code>)".
std::string frameStatusName(int status);

class FrameStatusSummary {
 public:
  // Counts one frame's status and, once the interval since the last summary
  // has passed, gives the summary line and starts counting afresh.
  std::optional<std::string> count(int status, std::chrono::steady_clock::time_point now);

 private:
  std::map<int, std::int64_t> counts_;
  std::optional<std::chrono::steady_clock::time_point> lastReportAt_;
};

// The size of the latest complete frame, 0x0 before the first.
class SourceResolution {
 public:
  void reset() { last_ = {0, 0}; }
  // "Source resolution changed: 0x0 -> 1280x720" when the size differs from
  // the last one, which it then becomes.
  std::optional<std::string> change(int width, int height);

 private:
  std::pair<int, int> last_{0, 0};
};

}  // namespace plenum
