#pragma once
// StandardErrorEcho: a system log that, where it has no log to keep an
// entry (no journal), writes the entry to standard error instead. A logger
// that writes its own standard-error line for a level asks first and then
// leaves the entry out, so that the line appears once.

#include "platform/system_log.h"

namespace platform {

class StandardErrorEcho {
 public:
  virtual ~StandardErrorEcho() = default;
  // True when an entry of this level would only reach standard error.
  virtual bool echoesToStandardError(LogLevel level) const = 0;
};

}  // namespace platform
