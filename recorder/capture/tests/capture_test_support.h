#pragma once
// What the capture tests share: a simulated desktop whose services the
// capturers use, loggers whose lines are kept with their level, and the
// lines read back per category; windows with a fixed id and frame.

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/manual_scheduler.h"
#include "platform/sim/audio_devices.h"
#include "platform/sim/desktop.h"
#include "platform/sim/process_table.h"
#include "platform/sim/screens.h"
#include "plenum/capture/audio_pcm_buffer_pool.h"
#include "plenum/capture/capture_environment.h"
#include "plenum/capture/capture_window.h"
#include "platform/sim/sim_platform.h"
#include "plenum/logging/log_context.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/logging/telemetry_logger.h"

namespace plenum::test {

// Keeps every line as "<level letter> <message>" under its category.
class LineRecorder final : public TelemetryLogger {
 public:
  void log(TelemetryLevel level, std::string_view message, const LogAttributes& attributes) override {
    static constexpr char kLetters[] = {'D', 'I', 'W', 'E'};
    auto category = attributes.find("category");
    std::lock_guard lock(mutex_);
    lines_.emplace_back(category == attributes.end() ? "" : category->second,
                        std::string(1, kLetters[static_cast<int>(level)]) + " " + std::string(message));
  }
  void addTag(const std::string&, const std::string&) override {}

  std::vector<std::string> lines(const std::string& category) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& [c, line] : lines_) {
      if (c == category) result.push_back(line);
    }
    return result;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> lines_;
};

// A window with a fixed id, frame and title; the same element only as
// itself.
class TestWindow final : public CaptureWindow {
 public:
  TestWindow(std::optional<std::uint32_t> id, std::optional<platform::ScreenRect> frame,
             std::string title = "Zoom Meeting")
      : id_(id), frame_(frame), title_(std::move(title)) {}
  std::optional<std::string> title() const override { return title_; }
  bool isValid() const override { return id_.has_value(); }
  std::optional<std::uint32_t> windowId() const override { return id_; }
  std::optional<platform::ScreenRect> frame() const override { return frame_; }
  bool isSameElement(const CaptureWindow& other) const override { return &other == this; }

 private:
  std::optional<std::uint32_t> id_;
  std::optional<platform::ScreenRect> frame_;
  std::string title_;
};

struct CaptureScene {
  platform::sim::SimPlatform sim = platform::sim::create();
  std::shared_ptr<LineRecorder> recorder = std::make_shared<LineRecorder>();
  std::shared_ptr<LogContext> logContext = [this] {
    auto context = std::make_shared<LogContext>(sim.platform.systemLog, nullptr);
    context->installTelemetryLogger(recorder);
    return context;
  }();

  PlenumLogger logger(const std::string& category) const {
    return PlenumLogger(logContext, std::string(kPlenumSubsystem), category);
  }
  platform::sim::Desktop& desktop() const { return *sim.desktop; }

  std::vector<std::string> lines(const std::string& category) const { return recorder->lines(category); }

  // Virtual time for every queue and clock of the capture components.
  base::ManualScheduler scheduler;
  CaptureEnvironment environment() {
    CaptureEnvironment environment;
    environment.logContext = logContext;
    environment.audio = sim.platform.audioCapture;
    environment.screen = sim.platform.screenCapture;
    environment.processes = sim.platform.processes;
    environment.workspace = sim.platform.workspace;
    environment.bufferPool = AudioPCMBufferPool::create(logger("AudioPCMBufferPool"));
    environment.clock = &scheduler;
    environment.makeQueue = [this](const std::string& name) { return scheduler.makeQueue(name); };
    environment.resetCaptureService = [this] { ++captureServiceResets; };
    return environment;
  }
  int captureServiceResets = 0;
  std::size_t count(const std::string& category, const std::string& line) const {
    auto all = lines(category);
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
  }
  bool logged(const std::string& category, const std::string& line) const { return count(category, line) > 0; }
};

// Buffers a test delivers at once while the capture queue waits: 40 more
// than a hand-off of 256 holds.
inline constexpr std::size_t kOverfullDeliveries = 256 + 40;

// Of `lines`, those that say a buffer was dropped at a full hand-off.
inline std::vector<std::string> dropLines(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
               [](const std::string& line) { return line.find(" buffer dropped: ") != std::string::npos; });
  return found;
}

// What 40 buffers dropped at a full hand-off of 256 leave in the log:
// occurrences 1-5, 8, 16 and 32, at error level.
inline std::vector<std::string> expectedDropLines(const std::string& source) {
  std::vector<std::string> expected;
  for (int occurrence : {1, 2, 3, 4, 5, 8, 16, 32}) {
    expected.push_back("E " + source + " buffer dropped: the recorder is 256 buffers behind; occurrence=" +
                       std::to_string(occurrence));
  }
  return expected;
}

}  // namespace plenum::test
