#include "plenum/logging/log_context.h"

#include "platform/system_log.h"
#include "plenum/logging/recording_log_debug_file_sink.h"
#include "plenum/logging/telemetry_logger.h"

namespace plenum {

LogContext::LogContext(std::shared_ptr<platform::SystemLog> systemLog,
                       std::shared_ptr<RecordingLogDebugFileSink> fileSink,
                       const base::Clock& clock)
    : systemLog_(std::move(systemLog)), fileSink_(std::move(fileSink)), clock_(clock) {}

bool LogContext::installTelemetryLogger(std::shared_ptr<TelemetryLogger> logger) {
  std::lock_guard lock(mutex_);
  if (telemetry_ || !logger) return false;
  telemetry_ = std::move(logger);
  return true;
}

std::shared_ptr<TelemetryLogger> LogContext::telemetryLogger() const {
  std::lock_guard lock(mutex_);
  return telemetry_;
}

void LogContext::setRecordingStartTime() {
  auto now = clock_.now();
  std::lock_guard lock(mutex_);
  recordingStart_ = now;
}

std::optional<base::SystemTime> LogContext::recordingStartTime() const {
  std::lock_guard lock(mutex_);
  return recordingStart_;
}

void LogContext::setSdkVersionTag(std::optional<std::string> version) {
  std::lock_guard lock(mutex_);
  sdkVersion_ = std::move(version);
}

std::optional<std::string> LogContext::sdkVersionTag() const {
  std::lock_guard lock(mutex_);
  return sdkVersion_;
}

}  // namespace plenum
