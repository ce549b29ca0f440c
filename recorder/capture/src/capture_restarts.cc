#include "plenum/capture/capture_restarts.h"

#include "plenum/utils/format.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {

void RestartBudget::spend(const CaptureEnvironment& environment, const PlenumLogger& logger) {
  --remaining_;
  if (remaining_ > 2) return;
  if (!environment.resetCaptureService) {
    logger.error("Capture keeps failing (" + std::to_string(remaining_) +
                 " restarts left) and this desktop has no capture service to reset; restarting the stream alone. "
                 "This should never happen.");
    return;
  }
  logger.error("Resetting the capture service in hopes that it will get it out of a failure state! "
               "This should never happen.");
  environment.resetCaptureService();
}

std::string frameStatusName(int status) {
  switch (status) {
    case 0: return "completed";
    case 1: return "idle";
    case 2: return "blank";
    case 3: return "suspended";
    case 4: return "started";
    case 5: return "stopped";
    default: return "unknown(" + std::to_string(status) + ")";
  }
}

std::optional<std::string> FrameStatusSummary::count(int status, std::chrono::steady_clock::time_point now) {
  ++counts_[status];
  if (!lastReportAt_) {
    lastReportAt_ = now;
    return std::nullopt;
  }
  const double interval = applyTestSpeedModifier(60.0);
  if (std::chrono::duration<double>(now - *lastReportAt_).count() < interval) return std::nullopt;
  std::string entries;
  for (const auto& [code, frames] : counts_) {
    entries += (entries.empty() ? "" : ", ") + frameStatusName(code) + "=" + std::to_string(frames);
  }
  counts_.clear();
  lastReportAt_ = now;
  return "Frame status summary (last " + formatDouble(interval) + "s): " + (entries.empty() ? "no frames" : entries);
}

std::optional<std::string> SourceResolution::change(int width, int height) {
  const std::pair<int, int> resolution{width, height};
  if (resolution == last_) return std::nullopt;
  const std::string line = "Source resolution changed: " + std::to_string(last_.first) + "x" +
                           std::to_string(last_.second) + " -> " + std::to_string(width) + "x" +
                           std::to_string(height);
  last_ = resolution;
  return line;
}

}  // namespace plenum
