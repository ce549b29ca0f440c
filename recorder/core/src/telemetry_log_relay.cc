#include "plenum/core/telemetry_log_relay.h"

#include "plenum/core/plenum_desktop_sdk.h"

namespace plenum {

void TelemetryLogRelay::setSdk(std::shared_ptr<PlenumDesktopSdk> sdk) {
  std::lock_guard lock(mutex_);
  sdk_ = std::move(sdk);
}

void TelemetryLogRelay::logToTelemetry(std::string_view message, std::string_view level) const {
  std::shared_ptr<PlenumDesktopSdk> sdk;
  {
    std::lock_guard lock(mutex_);
    sdk = sdk_;
  }
  if (sdk) sdk->telemetryLog(message, level);
}

}  // namespace plenum
