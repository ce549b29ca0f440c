#pragma once
// MicLogStreamMonitor: learns which applications hold the microphone from a
// system log of privacy-indicator messages ("Active activity attributions
// changed to " followed by a JSON array of attributions), read line by line
// as newline-delimited JSON records by a log runner. Each cycle replays the
// last hour (or, finding nothing, twelve hours) of history, marks itself
// ready, publishes the current list, then streams live changes; when the
// stream ends it marks itself failed and starts over ten seconds later.
//
// This desktop has no such log, so the process entry gives no runner: the
// monitor then reports itself unavailable (never ready, health error) and
// reads nothing. The cycle, the line parser with its consecutive-failure
// restart rule and the bounded capture of a runner's standard error are
// kept for a desktop that has one (and for tests). Thread-safe.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plenum/capture/capture_environment.h"
#include "plenum/capture/mic_attribution_publisher.h"

namespace plenum {

class MicLogStreamMonitor : public std::enable_shared_from_this<MicLogStreamMonitor> {
 public:
  static constexpr std::string_view kEventPrefix = "Active activity attributions changed to ";
  static constexpr int kMaxConsecutiveFailures = 10;
  static constexpr std::size_t kMaxStandardErrorBytes = 52428800;

  // One line of the log: the attributions it publishes, or why it is none.
  struct ParsedLine {
    std::optional<std::vector<std::string>> attributions;
    std::string failureReason;
    std::optional<std::string> lineText;
  };
  static ParsedLine parseLine(const char* line, std::size_t length);

  // The lines of one run of a reader: publishes what parses, counts the
  // failures in a row and asks for a restart at the tenth.
  class LineReader {
   public:
    LineReader(PlenumLogger logger, std::function<void(const std::vector<std::string>&)> publish);
    // False when the run must restart.
    bool feed(const char* line, std::size_t length);
    bool sawEvent() const { return sawEvent_; }

   private:
    PlenumLogger logger_;
    std::function<void(const std::vector<std::string>&)> publish_;
    std::int64_t consecutiveFailures_ = 0;
    bool sawEvent_ = false;
  };

  // A reader's standard error: the most recent kMaxStandardErrorBytes bytes
  // and the total seen.
  class StandardErrorTail {
   public:
    explicit StandardErrorTail(std::size_t limit = kMaxStandardErrorBytes) : limit_(limit) {}
    void append(std::string_view chunk);
    // Trimmed text (or a note for bytes that are not UTF-8) and a count
    // part; nothing when only white space was written.
    std::optional<std::string> summary(const std::string& commandLine) const;

   private:
    const std::size_t limit_;
    std::string buffer_;
    std::uint64_t total_ = 0;
    bool truncated_ = false;
  };

  // Runs the log tool with the arguments and hands it each output line
  // until the output ends or `line` answers false; then ends the tool.
  using LogRunner = std::function<void(const std::vector<std::string>& arguments,
                                       const std::function<bool(std::string_view line)>& line)>;

  static constexpr std::string_view kPredicate =
      "category == \"sensor-indicators\" AND eventMessage BEGINSWITH \"Active activity attributions changed to \"";

  // Without a runner the monitor is unavailable.
  static std::shared_ptr<MicLogStreamMonitor> create(const CaptureEnvironment& environment,
                                                     LogRunner runner = nullptr);

  bool isAvailable() const { return runner_ != nullptr; }

  base::Uuid subscribe(AttributionHandler handler);
  void unsubscribe(const base::Uuid& id);
  MicSourceHealth healthState() const { return publisher_.healthState(); }
  bool failedOnce() const;
  bool ready() const { return publisher_.ready(); }

 private:
  MicLogStreamMonitor(const CaptureEnvironment& environment, LogRunner runner);
  void runMonitorLoop();
  // One run of the runner; whether a message was parsed.
  bool runLogProcess(const std::vector<std::string>& arguments, bool streaming);

  const CaptureEnvironment environment_;
  const PlenumLogger logger_;
  const LogRunner runner_;
  const std::shared_ptr<base::Executor> queue_;
  base::ScopedTask nextCycle_;
  MicAttributionPublisher publisher_;
  mutable std::mutex mutex_;
  bool started_ = false;
  bool failedOnce_ = false;
};

}  // namespace plenum
