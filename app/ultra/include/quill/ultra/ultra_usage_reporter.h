#pragma once
// UltraUsageReporter: local dictations are counted on this computer and
// reported to the product server in batches. Each dictation that produced
// text queues an entry (word count, duration, time, text) under the
// settings key "ultra.pendingUsage", which survives restarts; flush() sends
// the queue to "/posts/desktop/usage/local" and the reply decides whether
// the sent entries leave it.
//
// Confined to the main queue (the executor it is given): every operation is
// called there and the flush's completion runs there. Only one flush runs
// at a time. The entries a flush sent leave the queue one by one as they
// were sent, so entries queued (or dropped for the limit) during the
// request are never lost or removed in their place.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "quill/ultra/line_printer.h"

namespace base {
class Executor;
class HttpClient;
}  // namespace base
namespace platform {
class SettingsStore;
}

namespace quill {

class UltraUsageReporter {
 public:
  static constexpr const char* kPendingUsageKey = "ultra.pendingUsage";
  static constexpr std::size_t kQueueLimit = 500;
  static constexpr const char* kPath = "/posts/desktop/usage/local";

  struct Entry {
    std::int64_t words = 0;
    std::int64_t durationMs = 0;
    base::SystemTime at;
    std::optional<std::string> text;
    bool operator==(const Entry&) const = default;
  };

  struct Services {
    std::shared_ptr<platform::SettingsStore> settings;
    base::HttpClient* http = nullptr;
    base::Executor* mainQueue = nullptr;
    const base::Clock* clock = nullptr;
    std::string apiBaseURL;  // no trailing slash
    LinePrinter print;
  };

  explicit UltraUsageReporter(Services services);

  // The queue, oldest first; empty when absent or undecodable.
  std::vector<Entry> loadPending() const;
  // Stores the queue as it is.
  void save(const std::vector<Entry>& entries);
  // Queues a dictation's text and duration in seconds; a text without words
  // queues nothing. The oldest entries go when the queue would pass 500.
  void enqueue(std::string_view text, double durationSeconds);
  // Sends the queue with the access token and calls `done` (on a later turn
  // of the main queue) with the number of entries the server accepted. A
  // flush while one runs, or of an empty queue, sends nothing (0).
  void flush(const std::string& accessToken, std::function<void(std::size_t accepted)> done);
  bool isFlushing() const { return isFlushing_; }
  // The words of every queued entry.
  std::int64_t pendingWordCount() const;

  // Maximal runs of characters that are not white space.
  static std::int64_t wordCount(std::string_view text);
  // The stored form of a queue (UTF-8 JSON, "at" in seconds since
  // 2001-01-01 UTC) and the upload body ({"entries": [...]}, "at" in ISO 8601).
  static std::string encodeQueue(const std::vector<Entry>& entries);
  static std::optional<std::vector<Entry>> decodeQueue(std::string_view json);
  static std::string encodeUpload(const std::vector<Entry>& entries);

 private:
  // Takes the sent entries out of the stored queue.
  void removeSent(const std::vector<Entry>& sent);

  Services services_;
  bool isFlushing_ = false;
  // A reply that arrives after the reporter has gone is dropped.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace quill
