#pragma once
// DiagnosticEventLogger: the process's diagnostic events as JSON lines in
// "plenum_diagnostic.jsonl" in the private runtime folder (a fresh log each
// run). Every 10 s (scaled by the test speed) the lines written since the last
// hand-over go to the installed uploader as a new delta file with the key
// "diagnostic_events_<ms>.jsonl". The uploader owns the delta file from then
// on (the core library deletes it after its upload).
//
// Nothing is lost to a failed write: an append that fails is kept and
// written again before the next one, and a hand-over whose delta file cannot
// be written moves nothing and calls no uploader, so its lines come with the
// next hand-over. The log is compacted to the lines not yet handed over once
// it reaches its size cap.
//
// Files are opened without following links. Every file access and uploader
// change runs on the logger's serial queue; the uploader runs there too and
// must not wait for that queue. All members may be called from any thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/executor.h"
#include "base/safe_file.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/logging/safe_timer.h"

namespace plenum {

class DiagnosticEventLogger : public std::enable_shared_from_this<DiagnosticEventLogger> {
 public:
  using Uploader = std::function<void(const std::string& path, const std::string& key)>;

  static constexpr std::uint64_t kDefaultSizeCap = 8u << 20;

  struct Dependencies {
    std::shared_ptr<LogContext> logContext;  // also its clock
    std::filesystem::path folder;            // private (0700)
    std::shared_ptr<base::Executor> queue;   // serial ("DiagnosticEventLoggerQueue")
    // Runs the timer ("DiagnosticEventLoggerTimerQueue").
    std::shared_ptr<base::Executor> timerQueue;
    base::Duration interval = std::chrono::seconds(10);
    std::uint64_t sizeCap = kDefaultSizeCap;
  };

  // Nothing, after an error line, when the log cannot be created.
  static std::shared_ptr<DiagnosticEventLogger> create(Dependencies dependencies);
  ~DiagnosticEventLogger();

  void start();
  void stop();
  // Cancels the timer; the queue's work already posted still runs.
  void shutdown();

  // The last caller wins; `owner` identifies it for clearUploader.
  void setUploader(const void* owner, Uploader uploader);
  void clearUploader(const void* owner);

  void teamsLinkFound(const std::string& url);
  void teamsLinkNotFound();
  // An event that is not a JSON object, or holds text that is not UTF-8, is dropped.
  void log(const nlohmann::json& event);
  // Posts a hand-over.
  void flush();
  std::int64_t nowMs() const;

  const std::filesystem::path& logPath() const { return logPath_; }

 private:
  explicit DiagnosticEventLogger(Dependencies dependencies);
  void append(std::string line);  // on the queue
  bool writePending();            // on the queue
  void handOver();                // on the queue
  void compactIfFull();           // on the queue

  Dependencies deps_;
  PlenumLogger logger_;
  std::filesystem::path logPath_;
  std::unique_ptr<SafeTimer> timer_;

  // On the queue.
  base::File log_;
  std::uint64_t logSize_ = 0;  // bytes written completely
  std::string pending_;         // lines whose append failed, in order
  std::uint64_t lastFlushedOffset_ = 0;
  Uploader uploader_;
  const void* uploaderOwner_ = nullptr;
  std::uint64_t deltaCount_ = 0;
};

}  // namespace plenum
