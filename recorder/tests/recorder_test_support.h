#pragma once
// Small helpers shared by the recorder's unit tests.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <algorithm>
#include <string_view>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/plenum_sdk_event.h"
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
  // Every message, each followed by "\n".
  std::string text() const {
    std::string all;
    for (const auto& message : messages()) all += message + "\n";
    return all;
  }
  // Some message is exactly `line`.
  bool logged(const std::string& line) const {
    const auto all = messages();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // Some message contains `text`.
  bool mentions(std::string_view text) const {
    for (const auto& message : messages()) {
      if (message.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// Both ends of a pipe; the test reads what the writer wrote.
struct TestPipe {
  int fds[2] = {-1, -1};
  TestPipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~TestPipe() {
    closeRead();
    if (fds[1] >= 0) ::close(fds[1]);
  }
  void closeRead() {
    if (fds[0] >= 0) ::close(fds[0]);
    fds[0] = -1;
  }
  // How many bytes wait in the pipe, without reading them.
  int waiting() const {
    int bytes = -1;
    ::ioctl(fds[0], FIONREAD, &bytes);
    return bytes;
  }
  std::string drain() {
    ::close(fds[1]);
    fds[1] = -1;
    std::string all;
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) all.append(chunk, static_cast<size_t>(n));
    return all;
  }
};

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(start, text.size()) << "the output ends inside a line";
  return result;
}

// Keeps the events components send, from any thread.
class RecordedEvents final : public EventSink {
 public:
  void sendEvent(const PlenumSdkEvent& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<PlenumSdkEvent> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<PlenumSdkEvent> events_;
};

}  // namespace plenum::test
