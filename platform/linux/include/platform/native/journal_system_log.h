#pragma once
// JournalSystemLog: the system log on journald. Each line becomes one journal
// entry with MESSAGE, PRIORITY, SYSLOG_IDENTIFIER and the fields SUBSYSTEM
// and CATEGORY, so `journalctl -t <identifier> SUBSYSTEM=...` finds it.
// When no journal runs (no journald socket, e.g. in a container) or it
// refuses the entry, warnings and worse go to standard error instead and
// quieter lines are dropped. Thread-safe;
// never fails towards the caller.

#include <string>
#include <string_view>
#include <vector>

#include "platform/standard_error_echo.h"
#include "platform/system_log.h"

namespace platform::native {

class JournalSystemLog final : public SystemLog, public StandardErrorEcho {
 public:
  explicit JournalSystemLog(std::string identifier);

  void write(LogLevel level, std::string_view subsystem, std::string_view category,
             std::string_view message) override;
  bool echoesToStandardError(LogLevel level) const override;

  // The syslog priority of a level (debug 7 ... fault 2).
  static int priority(LogLevel level);
  // The fields of one entry as "NAME=value".
  static std::vector<std::string> fields(std::string_view identifier, LogLevel level,
                                         std::string_view subsystem, std::string_view category,
                                         std::string_view message);

 private:
  const std::string identifier_;
  const bool journalPresent_;
};

}  // namespace platform::native
