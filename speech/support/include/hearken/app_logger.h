#pragma once
// AppLogger: the speech engine's logger. Every component makes one with its
// own category. Messages go to the system log; warnings, errors and faults are
// also written as one line each to standard error:
//   [HH:mm:ss.SSS] [WARN] [Hearken.<category>] <message>
// A copyable value; writing is thread-safe and never throws.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class SystemLog;
}

namespace base {
class Clock;
}

namespace hearken {

class AppLogger {
 public:
  enum class Level { debug = 0, info = 1, notice = 2, warning = 3, error = 4, fault = 5 };
  static std::optional<Level> levelFromRaw(int raw);
  static std::string_view levelText(Level level);  // "DEBUG" ... "FAULT"

  // Uses the current default subsystem. A null sink writes to standard error only.
  AppLogger(std::shared_ptr<platform::SystemLog> sink, std::string category);
  AppLogger(std::shared_ptr<platform::SystemLog> sink, std::string subsystem, std::string category);

  // Process-wide default subsystem ("com.hearkenworks" at start). Changing it
  // affects only loggers made afterwards. Set it at start-up.
  static std::string defaultSubsystem();
  static void setDefaultSubsystem(std::string subsystem);

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

  void log(Level level, std::string_view message) const;
  void debug(std::string_view message) const { log(Level::debug, message); }
  void info(std::string_view message) const { log(Level::info, message); }
  void notice(std::string_view message) const { log(Level::notice, message); }
  void warning(std::string_view message) const { log(Level::warning, message); }
  void error(std::string_view message) const { log(Level::error, message); }
  void fault(std::string_view message) const { log(Level::fault, message); }

  // The standard-error line, written in one write(2); the time is local time
  // from `clock` (the machine's clock by default).
  static std::string formatStderrLine(Level level, std::string_view category,
                                      std::string_view message, const base::Clock& clock);
  static void writeToStderr(Level level, std::string_view category, std::string_view message);

 private:
  std::shared_ptr<platform::SystemLog> sink_;
  std::string subsystem_;
  std::string category_;
};

}  // namespace hearken
