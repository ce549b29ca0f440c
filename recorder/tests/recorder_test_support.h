#pragma once
// Small helpers shared by the recorder's unit tests.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "plenum/logging/log_context.h"
#include "plenum/logging/telemetry_logger.h"

namespace plenum::test {

struct TelemetryLine {
  TelemetryLevel level;
  std::string message;
  LogAttributes attributes;
};

// Records what reaches the telemetry destination.
class RecordingTelemetry final : public TelemetryLogger {
 public:
  void log(TelemetryLevel level, std::string_view message, const LogAttributes& attributes) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, std::string(message), attributes});
  }
  void addTag(const std::string& key, const std::string& value) override {
    std::lock_guard lock(mutex_);
    tags_[key] = value;
  }
  std::vector<TelemetryLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> result;
    for (const auto& line : lines()) result.push_back(line.message);
    return result;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<TelemetryLine> lines_;
  LogAttributes tags_;
};

// A simulated desktop whose system log the test reads.
struct SimLog {
  platform::sim::SimPlatform sim = platform::sim::create();
  std::vector<std::string> messages() const {
    std::vector<std::string> result;
    for (const auto& line : sim.desktop->logLines()) result.push_back(line.message);
    return result;
  }
};

}  // namespace plenum::test
