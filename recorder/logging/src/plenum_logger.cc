#include "plenum/logging/plenum_logger.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/system_log.h"
#include "plenum/logging/recording_log_debug_file_sink.h"
#include "plenum/logging/telemetry_logger.h"

namespace plenum {
namespace {

std::string elapsedText(std::chrono::seconds elapsed) {
  const long long seconds = elapsed.count() < 0 ? 0 : elapsed.count();
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", seconds / 60, seconds % 60);
  return buffer;
}

}  // namespace

PlenumLogger::PlenumLogger(std::shared_ptr<LogContext> context, std::string subsystem,
                           std::string category, std::optional<std::string> windowId)
    : context_(std::move(context)), subsystem_(std::move(subsystem)), category_(std::move(category)) {
  if (windowId) fixed_["window_id"] = *windowId;
  fixed_["subsystem"] = subsystem_;
  fixed_["category"] = category_;
}

LogAttributes PlenumLogger::attributes() const {
  LogAttributes result = fixed_;
  result["active_recordings"] = std::to_string(context_->activeRecordings().value());
  if (auto start = context_->recordingStartTime()) {
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(context_->clock().now() - *start);
    result["recording_elapsed"] = elapsedText(elapsed);
  }
  return result;
}

void PlenumLogger::write(Level level, std::string_view message, bool forceSystemLog) const {
  const LogAttributes attrs = attributes();
  auto telemetry = context_->telemetryLogger();

  if (auto* systemLog = context_->systemLog(); systemLog && (forceSystemLog || !telemetry)) {
    static constexpr platform::LogLevel types[] = {platform::LogLevel::debug, platform::LogLevel::info,
                                                   platform::LogLevel::error, platform::LogLevel::error};
    systemLog->write(types[static_cast<int>(level)], subsystem_, category_, message);
  }
  if (telemetry) {
    static constexpr TelemetryLevel levels[] = {TelemetryLevel::debug, TelemetryLevel::info,
                                                TelemetryLevel::warn, TelemetryLevel::error};
    telemetry->log(levels[static_cast<int>(level)], message, attrs);
  }
  if (auto* sink = context_->fileSink()) {
    static constexpr std::string_view names[] = {"DEBUG", "INFO", "WARN", "ERROR"};
    sink->write(names[static_cast<int>(level)], message, attrs);
  }
}

void PlenumLogger::debug(std::string_view message, bool forceSystemLog) const {
  write(Level::debug, message, forceSystemLog);
}
void PlenumLogger::info(std::string_view message, bool forceSystemLog) const {
  write(Level::info, message, forceSystemLog);
}
void PlenumLogger::warn(std::string_view message, bool forceSystemLog) const {
  write(Level::warn, message, forceSystemLog);
}
void PlenumLogger::error(std::string_view message, bool forceSystemLog) const {
  write(Level::error, message, forceSystemLog);
}

void PlenumLogger::localDebug(std::string_view message) const {
  if (auto* systemLog = context_->systemLog()) {
    systemLog->write(platform::LogLevel::debug, subsystem_, category_, message);
  }
}

void PlenumLogger::logCoreLibraryLine(std::string_view line) const {
  std::string level = "INFO";
  auto parsed = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) {
    if (auto it = parsed.find("level"); it != parsed.end() && it->is_string()) {
      level = it->get<std::string>();
    }
  }
  const LogAttributes attrs = attributes();
  if (auto* sink = context_->fileSink()) sink->write(level, line, attrs);
  if (auto telemetry = context_->telemetryLogger()) {
    TelemetryLevel telemetryLevel = level == "WARN"    ? TelemetryLevel::warn
                                    : level == "ERROR" ? TelemetryLevel::error
                                    : level == "DEBUG" ? TelemetryLevel::debug
                                                       : TelemetryLevel::info;
    telemetry->log(telemetryLevel, line, attrs);
  }
}

}  // namespace plenum
