#pragma once
// PlenumLogger: the levelled logger of every recorder component. A line goes
// to the system log (under the logger's subsystem and category), to the
// remote telemetry logger once one is installed, and to the recording
// debug-log files while a recording runs. Telemetry and the files also get
// the logger's attributes: "subsystem", "category", "window_id" (per-recording
// loggers), "active_recordings" and, once a recording has started,
// "recording_elapsed" ("MM:SS", minutes not wrapped into hours).
//
// Logging never fails towards the caller. Thread-safe; the fixed attributes
// never change after construction.

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "plenum/logging/log_context.h"
#include "plenum/utils/format.h"

namespace plenum {

// The subsystem every recorder component logs under.
inline constexpr std::string_view kPlenumSubsystem = "PlenumSdk";

class PlenumLogger {
 public:
  PlenumLogger(std::shared_ptr<LogContext> context, std::string subsystem, std::string category,
               std::optional<std::string> windowId = std::nullopt);

  // The fixed attributes plus "active_recordings" and "recording_elapsed".
  LogAttributes attributes() const;

  // Runs the operation and passes its result (or exception) through.
  template <class Operation>
  decltype(auto) runNamed(std::string_view /*name*/, Operation&& operation) {
    return std::forward<Operation>(operation)();
  }

  // With `forceSystemLog` false and a telemetry logger installed, the system
  // log is skipped.
  void debug(std::string_view message, bool forceSystemLog = true) const;
  void info(std::string_view message, bool forceSystemLog = true) const;
  void warn(std::string_view message, bool forceSystemLog = true) const;
  void error(std::string_view message, bool forceSystemLog = true) const;

  // The printed forms of the items joined by single blanks, as one line.
  template <class... Items>
  void debugJoined(const Items&... items) const { debug(join(items...)); }
  template <class... Items>
  void infoJoined(const Items&... items) const { info(join(items...)); }
  template <class... Items>
  void warnJoined(const Items&... items) const { warn(join(items...)); }
  template <class... Items>
  void errorJoined(const Items&... items) const { error(join(items...)); }

  // System log only, at debug type.
  void localDebug(std::string_view message) const;

  // One JSON log line of the core recording library: goes to the debug-log
  // files with the level text it carries and to telemetry at that level
  // ("WARN", "ERROR", "DEBUG" exactly; anything else is info). A line that is
  // not an object with a text "level" goes as "INFO". Never to the system log.
  void logCoreLibraryLine(std::string_view line) const;

  const std::shared_ptr<LogContext>& context() const { return context_; }
  const std::string& category() const { return category_; }

  template <class Item>
  static std::string describe(const Item& item) {
    if constexpr (std::is_same_v<Item, bool>) {
      return item ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<Item>) {
      return formatDouble(static_cast<double>(item));
    } else if constexpr (std::is_arithmetic_v<Item>) {
      return std::to_string(item);
    } else if constexpr (std::is_convertible_v<const Item&, std::string_view>) {
      return std::string(std::string_view(item));
    } else {
      std::ostringstream out;
      out << item;
      return out.str();
    }
  }

  template <class... Items>
  static std::string join(const Items&... items) {
    std::string text;
    bool first = true;
    ((text += (first ? "" : " ") + describe(items), first = false), ...);
    return text;
  }

 private:
  enum class Level { debug, info, warn, error };
  void write(Level level, std::string_view message, bool forceSystemLog) const;

  std::shared_ptr<LogContext> context_;
  std::string subsystem_;
  std::string category_;
  LogAttributes fixed_;
};

}  // namespace plenum
