#include "plenum/logging/telemetry_client.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "base/fd_io.h"
#include "plenum/utils/format.h"

namespace plenum {
namespace {

std::string upperLevel(TelemetryLevel level) {
  switch (level) {
    case TelemetryLevel::debug: return "DEBUG";
    case TelemetryLevel::info: return "INFO";
    case TelemetryLevel::warn: return "WARN";
    case TelemetryLevel::error: return "ERROR";
  }
  return "INFO";
}

// Writes the whole line to standard output with as few system calls as
// possible, so concurrent lines do not interleave.
void writeToStandardOutput(std::string_view line) { (void)base::writeAll(STDOUT_FILENO, line); }

}  // namespace

std::string_view toString(TelemetryLevel level) {
  switch (level) {
    case TelemetryLevel::debug: return "debug";
    case TelemetryLevel::info: return "info";
    case TelemetryLevel::warn: return "warn";
    case TelemetryLevel::error: return "error";
  }
  return "info";
}

std::shared_ptr<TelemetryClient> TelemetryClient::create(TelemetrySettings settings,
                                                         std::shared_ptr<base::Executor> queue,
                                                         const base::Clock& clock,
                                                         std::shared_ptr<TelemetryTransport> transport,
                                                         ConsoleWriter console) {
  return std::shared_ptr<TelemetryClient>(new TelemetryClient(
      std::move(settings), std::move(queue), clock, std::move(transport), std::move(console)));
}

TelemetryClient::TelemetryClient(TelemetrySettings settings, std::shared_ptr<base::Executor> queue,
                                 const base::Clock& clock,
                                 std::shared_ptr<TelemetryTransport> transport, ConsoleWriter console)
    : settings_(std::move(settings)),
      queue_(std::move(queue)),
      clock_(clock),
      transport_(std::move(transport)),
      console_(console ? std::move(console) : ConsoleWriter(writeToStandardOutput)) {}

TelemetryClient::~TelemetryClient() = default;

void TelemetryClient::addTag(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  tags_[key] = value;
}

void TelemetryClient::log(TelemetryLevel level, std::string_view message,
                          const LogAttributes& attributes) {
  if (settings_.consoleOutput) {
    // Built once, at its final size.
    const std::string levelText = upperLevel(level);
    std::string line;
    line.reserve(settings_.consolePrefix.size() + levelText.size() + message.size() + 2);
    line += settings_.consolePrefix;
    line += levelText;
    line += ' ';
    line += message;
    line += '\n';
    console_(line);
  }
  if (!transport_ || !settings_.intakeUrl) return;

  nlohmann::ordered_json record;
  record["timestamp"] = currentTimestampMillis(clock_.now());
  record["level"] = std::string(toString(level));
  record["message"] = std::string(message);
  record["service"] = settings_.service;
  record["logger"] = settings_.loggerName;
  record["environment"] = settings_.environment;
  record["source"] = settings_.source;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    record["tags"] = tags_;
  }
  record["attributes"] = attributes;
  // Text that is not valid UTF-8 is replaced rather than losing the line.
  enqueue(record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void TelemetryClient::enqueue(std::string record) {
  queue_->async([weak = weak_from_this(), record = std::move(record)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    self->pending_.push_back(std::move(record));
    if (self->pending_.size() >= self->settings_.batchSize) {
      self->sendBatch();
    } else if (!self->uploadTimer_.active()) {
      self->uploadTimer_ = self->queue_->asyncAfter(self->settings_.uploadInterval, [weak] {
        if (auto client = weak.lock()) client->sendBatch();
      });
    }
  });
}

void TelemetryClient::sendBatch() {
  uploadTimer_.cancel();
  uploadTimer_ = base::ScopedTask();
  if (pending_.empty() || !transport_ || !settings_.intakeUrl) return;
  std::string body = "[";
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (i) body += ',';
    body += pending_[i];
  }
  body += ']';
  pending_.clear();
  transport_->send(*settings_.intakeUrl, settings_.clientToken, std::move(body), [](bool) {});
}

void TelemetryClient::flush() {
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->sendBatch();
  });
}

void TelemetryClient::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  flush();
}

}  // namespace plenum
