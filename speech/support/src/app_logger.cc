#include "hearken/app_logger.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "base/clock.h"
#include "base/fd_io.h"
#include "platform/standard_error_echo.h"
#include "platform/system_log.h"

namespace hearken {
namespace {

std::mutex& subsystemMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& subsystemStorage() {
  static std::string subsystem = "com.hearkenworks";
  return subsystem;
}

// The system log has all six levels, so each maps to the level of its name.
platform::LogLevel systemLevel(AppLogger::Level level) {
  switch (level) {
    case AppLogger::Level::debug: return platform::LogLevel::debug;
    case AppLogger::Level::info: return platform::LogLevel::info;
    case AppLogger::Level::notice: return platform::LogLevel::notice;
    case AppLogger::Level::warning: return platform::LogLevel::warning;
    case AppLogger::Level::error: return platform::LogLevel::error;
    case AppLogger::Level::fault: return platform::LogLevel::fault;
  }
  return platform::LogLevel::info;
}

}  // namespace

std::optional<AppLogger::Level> AppLogger::levelFromRaw(int raw) {
  if (raw < 0 || raw > 5) return std::nullopt;
  return static_cast<Level>(raw);
}

std::string_view AppLogger::levelText(Level level) {
  switch (level) {
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::notice: return "NOTICE";
    case Level::warning: return "WARN";
    case Level::error: return "ERROR";
    case Level::fault: return "FAULT";
  }
  return "INFO";
}

AppLogger::AppLogger(std::shared_ptr<platform::SystemLog> sink, std::string category)
    : AppLogger(std::move(sink), defaultSubsystem(), std::move(category)) {}

AppLogger::AppLogger(std::shared_ptr<platform::SystemLog> sink, std::string subsystem,
                     std::string category)
    : sink_(std::move(sink)), subsystem_(std::move(subsystem)), category_(std::move(category)) {}

std::string AppLogger::defaultSubsystem() {
  std::lock_guard lock(subsystemMutex());
  return subsystemStorage();
}

void AppLogger::setDefaultSubsystem(std::string subsystem) {
  std::lock_guard lock(subsystemMutex());
  subsystemStorage() = std::move(subsystem);
}

void AppLogger::log(Level level, std::string_view message) const {
  const bool ownLine = level >= Level::warning;
  // Without a journal the system log would only repeat our own line.
  const auto* echo = dynamic_cast<const platform::StandardErrorEcho*>(sink_.get());
  if (sink_ && !(ownLine && echo && echo->echoesToStandardError(systemLevel(level)))) {
    sink_->write(systemLevel(level), subsystem_, category_, message);
  }
  if (ownLine) writeToStderr(level, category_, message);
}

std::string AppLogger::formatStderrLine(Level level, std::string_view category,
                                        std::string_view message, const base::Clock& clock) {
  const auto now = clock.now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char time[32];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis < 0 ? millis + 1000 : millis));
  std::string line;
  line.reserve(message.size() + category.size() + 40);
  line.append("[").append(time).append("] [").append(levelText(level)).append("] [Hearken.");
  line.append(category).append("] ").append(message).append("\n");
  return line;
}

void AppLogger::writeToStderr(Level level, std::string_view category, std::string_view message) {
  const std::string line = formatStderrLine(level, category, message, base::Clock::system());
  if (auto written = base::writeAll(STDERR_FILENO, line); !written) {
    std::printf("Failed to write to stderr: %s\n", std::strerror(written.error().errorNumber));
  }
}

}  // namespace hearken
