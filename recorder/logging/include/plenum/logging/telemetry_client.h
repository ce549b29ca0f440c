#pragma once
// TelemetryClient: the recorder's remote logging client. Every line it gets
// is printed to the console (standard output) as
//   [Desktop SDK] <LEVEL> <message>
// and, when an intake address is configured, queued and sent in batches as a
// JSON array with the client token in the "X-Client-Token" header. Sending
// failures stay inside the client (the batch is dropped). Thread-safe; the
// batching runs on the client's serial queue.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/executor.h"
#include "plenum/logging/telemetry_logger.h"

namespace plenum {

struct TelemetrySettings {
  // The built-in client token; a setting ("telemetry.clientToken") may replace it.
  static constexpr std::string_view kDefaultClientToken = "pubc8e2049bd61fa37e5b0d9c4127fe6a83";

  std::string clientToken = std::string(kDefaultClientToken);
  std::string environment = "unknown";
  std::string service = "desktop-sdk";
  std::string loggerName = "desktop-sdk";
  std::string source = "linux";
  // Where batches go ("telemetry.intakeUrl"); nothing is sent without one.
  std::optional<std::string> intakeUrl;
  std::string consolePrefix = "[Desktop SDK] ";
  bool consoleOutput = true;
  std::size_t batchSize = 100;                           // lines per batch at most
  base::Duration uploadInterval = std::chrono::seconds(5);  // how often a partial batch goes
};

// Sends one batch body to the intake; `done` reports whether it was taken.
class TelemetryTransport {
 public:
  virtual ~TelemetryTransport() = default;
  virtual void send(const std::string& url, const std::string& clientToken, std::string body,
                    std::function<void(bool accepted)> done) = 0;
};

class TelemetryClient final : public TelemetryLogger,
                              public std::enable_shared_from_this<TelemetryClient> {
 public:
  using ConsoleWriter = std::function<void(std::string_view line)>;

  // `console` receives each console line including its final newline; by
  // default it is written whole to standard output. `transport` may be null
  // when no intake address is configured.
  static std::shared_ptr<TelemetryClient> create(TelemetrySettings settings,
                                                 std::shared_ptr<base::Executor> queue,
                                                 const base::Clock& clock,
                                                 std::shared_ptr<TelemetryTransport> transport,
                                                 ConsoleWriter console = {});
  ~TelemetryClient() override;

  void log(TelemetryLevel level, std::string_view message, const LogAttributes& attributes) override;
  void addTag(const std::string& key, const std::string& value) override;

  // Sends what is queued now (on the queue).
  void flush();
  // Sends what is queued and stops the upload timer; later lines are only printed.
  void shutdown();

 private:
  TelemetryClient(TelemetrySettings settings, std::shared_ptr<base::Executor> queue,
                  const base::Clock& clock, std::shared_ptr<TelemetryTransport> transport,
                  ConsoleWriter console);
  void enqueue(std::string record);
  void sendBatch();  // on the queue

  const TelemetrySettings settings_;
  const std::shared_ptr<base::Executor> queue_;
  const base::Clock& clock_;
  const std::shared_ptr<TelemetryTransport> transport_;
  const ConsoleWriter console_;

  mutable std::mutex mutex_;  // guards tags_ and stopped_
  LogAttributes tags_;
  bool stopped_ = false;

  // Touched only on the queue.
  std::vector<std::string> pending_;
  base::ScopedTask uploadTimer_;
};

}  // namespace plenum
