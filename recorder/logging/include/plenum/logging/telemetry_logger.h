#pragma once
// TelemetryLogger: the remote logging destination of the recorder's lines.
// Implementations never block the caller on the network and never report a
// failure back. Thread-safe.

#include <string>
#include <string_view>

#include "plenum/logging/log_context.h"

namespace plenum {

enum class TelemetryLevel { debug, info, warn, error };

std::string_view toString(TelemetryLevel level);

class TelemetryLogger {
 public:
  virtual ~TelemetryLogger() = default;

  // One line with its per-line attributes.
  virtual void log(TelemetryLevel level, std::string_view message,
                   const LogAttributes& attributes) = 0;
  // A tag carried by every later line.
  virtual void addTag(const std::string& key, const std::string& value) = 0;
};

}  // namespace plenum
