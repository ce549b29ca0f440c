#include "plenum/capture/mic_log_stream_monitor.h"

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace plenum {

namespace {

std::string_view trim(std::string_view text, std::string_view characters) {
  const auto first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

MicLogStreamMonitor::ParsedLine failure(std::string reason, std::optional<std::string> text) {
  return {std::nullopt, std::move(reason), std::move(text)};
}

}  // namespace

MicLogStreamMonitor::ParsedLine MicLogStreamMonitor::parseLine(const char* line, std::size_t length) {
  if (!line) return failure("getline returned nil buffer", std::nullopt);
  const std::string trimmed(trim(std::string_view(line, length), "\r\n"));
  if (!base::text::isValidUtf8(trimmed)) return failure("unable to encode line as UTF-8", trimmed);
  const auto record = nlohmann::json::parse(trimmed, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return failure("unable to decode line as JSON", trimmed);
  auto message = record.find("eventMessage");
  if (message == record.end() || !message->is_string()) return failure("eventMessage missing from JSON", trimmed);
  const std::string text = message->get<std::string>();
  if (text.rfind(kEventPrefix, 0) != 0) return failure("eventMessage does not start with expected prefix", text);
  const std::string remainder(trim(std::string_view(text).substr(kEventPrefix.size()), " \t"));
  const auto array = nlohmann::json::parse(remainder, nullptr, false);
  if (array.is_discarded() || !array.is_array()) return failure("unable to decode attribution array JSON", remainder);
  std::vector<std::string> attributions;
  for (const auto& entry : array) {
    if (!entry.is_string()) return failure("unable to decode attribution array JSON", remainder);
    attributions.push_back(entry.get<std::string>());
  }
  return {std::move(attributions), {}, {}};
}

MicLogStreamMonitor::LineReader::LineReader(PlenumLogger logger,
                                            std::function<void(const std::vector<std::string>&)> publish)
    : logger_(std::move(logger)), publish_(std::move(publish)) {}

bool MicLogStreamMonitor::LineReader::feed(const char* line, std::size_t length) {
  ParsedLine parsed = parseLine(line, length);
  if (parsed.attributions) {
    sawEvent_ = true;
    consecutiveFailures_ = 0;
    publish_(*parsed.attributions);
    return true;
  }
  logger_.debug("Mic log parse failure: " + parsed.failureReason + ". line=" +
                (parsed.lineText ? "'" + *parsed.lineText + "'" : std::string("<nil>")));
  if (++consecutiveFailures_ >= kMaxConsecutiveFailures) {
    logger_.error("Mic log parsing: " + std::to_string(consecutiveFailures_) + " consecutive failures, restarting.");
    return false;
  }
  return true;
}

void MicLogStreamMonitor::StandardErrorTail::append(std::string_view chunk) {
  if (chunk.empty()) return;
  total_ += chunk.size();
  if (chunk.size() >= limit_) {
    buffer_.assign(chunk.substr(chunk.size() - limit_));
    truncated_ = total_ > limit_;
    return;
  }
  buffer_.append(chunk);
  if (buffer_.size() > limit_) {
    buffer_.erase(0, buffer_.size() - limit_);
    truncated_ = true;
  }
}

std::optional<std::string> MicLogStreamMonitor::StandardErrorTail::summary(const std::string& commandLine) const {
  if (buffer_.empty()) return std::nullopt;
  std::string text = base::text::isValidUtf8(buffer_)
                         ? std::string(trim(buffer_, " \t\r\n\v\f"))
                         : "<non-UTF8 stderr tail, " + std::to_string(buffer_.size()) + " bytes captured>";
  if (text.empty()) return std::nullopt;
  const std::string count = truncated_ ? " (captured last " + std::to_string(limit_) + " of " +
                                             std::to_string(total_) + " bytes)"
                                       : " (" + std::to_string(total_) + " bytes)";
  return "Mic log process stderr for `" + commandLine + "`" + count + ": " + text;
}

std::shared_ptr<MicLogStreamMonitor> MicLogStreamMonitor::create(const CaptureEnvironment& environment,
                                                                 LogRunner runner) {
  return std::shared_ptr<MicLogStreamMonitor>(new MicLogStreamMonitor(environment, std::move(runner)));
}

MicLogStreamMonitor::MicLogStreamMonitor(const CaptureEnvironment& environment, LogRunner runner)
    : environment_(environment),
      logger_(environment.logger("MicLogStreamMonitor")),
      runner_(std::move(runner)),
      queue_(environment.queue("MicLogStreamMonitorQueue")) {
  if (!runner_) publisher_.setHealthState(MicSourceHealth::error);
}

base::Uuid MicLogStreamMonitor::subscribe(AttributionHandler handler) {
  const base::Uuid id = publisher_.subscribe(std::nullopt, std::move(handler));
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    first = !std::exchange(started_, true);
  }
  if (!first) return id;
  if (!runner_) {
    logger_.info("Mic log stream monitor is not available on this desktop; no microphone use is read from the "
                 "system log");
    return id;
  }
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->runMonitorLoop();
  });
  return id;
}

void MicLogStreamMonitor::runMonitorLoop() {
  using namespace std::chrono_literals;
  logger_.info("Starting shared mic log stream monitor...");
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      environment_.clock->now().time_since_epoch());
  auto history = [&](std::chrono::seconds lookback) {
    return std::vector<std::string>{"show", "--predicate", std::string(kPredicate), "--style", "ndjson", "--start",
                                    "@" + std::to_string((now - lookback).count())};
  };
  if (!runLogProcess(history(1h), false)) runLogProcess(history(12h), false);
  publisher_.markReady();
  publisher_.publish(publisher_.lastAttributions().value_or(std::vector<std::string>{}));
  logger_.info("Shared mic monitor parsed initial logs, now streaming...");
  runLogProcess({"stream", "--predicate", std::string(kPredicate), "--style", "ndjson"}, true);
  logger_.debug("Somehow broke out of the log parsing loop... This should never happen.");
  publisher_.setHealthState(MicSourceHealth::error);
  {
    std::lock_guard lock(mutex_);
    failedOnce_ = true;
  }
  nextCycle_ = queue_->asyncAfter(10s, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->runMonitorLoop();
  });
}

bool MicLogStreamMonitor::runLogProcess(const std::vector<std::string>& arguments, bool streaming) {
  if (streaming) publisher_.setHealthState(MicSourceHealth::ok);
  LineReader reader(logger_, [this](const std::vector<std::string>& list) { publisher_.publish(list); });
  bool restarted = false;
  runner_(arguments, [&](std::string_view line) {
    if (reader.feed(line.data(), line.size())) return true;
    restarted = true;
    return false;
  });
  if (restarted && streaming) publisher_.setHealthState(MicSourceHealth::error);
  return reader.sawEvent();
}

void MicLogStreamMonitor::unsubscribe(const base::Uuid& id) { publisher_.unsubscribe(id); }

bool MicLogStreamMonitor::failedOnce() const {
  std::lock_guard lock(mutex_);
  return failedOnce_;
}

}  // namespace plenum
