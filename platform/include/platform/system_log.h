#pragma once
// SystemLog: the machine's log (journald on Linux). Every logger of the
// product ends here. Thread-safe; writing never fails towards the caller.

#include <string_view>

namespace platform {

enum class LogLevel { debug, info, notice, warning, error, fault };

std::string_view toString(LogLevel level);

class SystemLog {
 public:
  virtual ~SystemLog() = default;

  // `subsystem` names the component family (for example "com.quillmate.app"),
  // `category` the component within it.
  virtual void write(LogLevel level, std::string_view subsystem, std::string_view category,
                     std::string_view message) = 0;
};

}  // namespace platform
