#pragma once
// TelemetryLogRelay: logToTelemetry of the process entry. Forwards a message
// with a named level ("debug", "info", "warning", "error") to the current SDK
// object's telemetryLog; before the first "init" there is none and the
// message is dropped. Thread-safe.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace plenum {

class PlenumDesktopSdk;

class TelemetryLogRelay {
 public:
  void setSdk(std::shared_ptr<PlenumDesktopSdk> sdk);
  void logToTelemetry(std::string_view message, std::string_view level) const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<PlenumDesktopSdk> sdk_;
};

}  // namespace plenum
