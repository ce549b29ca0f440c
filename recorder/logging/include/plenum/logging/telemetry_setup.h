#pragma once
// TelemetrySetup: connects the recorder's logging to the remote telemetry
// client once the SDK object knows its environment. The process entry builds
// it with what the client needs; initTelemetryLogger() then creates the one
// client of the process, tags it with the global attributes and installs it
// in the LogContext. Thread-safe.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/executor.h"
#include "plenum/logging/global_attributes.h"
#include "plenum/logging/log_context.h"
#include "plenum/logging/telemetry_client.h"

namespace platform {
class SettingsStore;
}

namespace plenum {

// The client settings, with the client token ("telemetry.clientToken") and
// the intake address ("telemetry.intakeUrl") from the settings store when it
// holds them. `settings` may be null.
TelemetrySettings telemetrySettingsFrom(const platform::SettingsStore* settings);

class TelemetrySetup {
 public:
  struct Dependencies {
    std::shared_ptr<LogContext> context;
    TelemetrySettings settings;
    std::shared_ptr<base::Executor> queue;  // the client's batching queue
    const base::Clock* clock = &base::Clock::system();
    std::shared_ptr<TelemetryTransport> transport;  // may be null: console only
    std::function<HostFacts()> hostFacts;
    TelemetryClient::ConsoleWriter console;  // standard output when empty
  };

  explicit TelemetrySetup(Dependencies dependencies);

  // Creates and installs the telemetry logger with the environment ("unknown"
  // when absent). Runs once; later calls do nothing.
  void initTelemetryLogger(const std::optional<std::string>& environment);

  // The global attributes as of now (the SDK version tag of the context included).
  LogAttributes telemetryGlobalAttributes() const;

  // The installed client, for flushing at exit; null before initTelemetryLogger.
  std::shared_ptr<TelemetryClient> client() const;

 private:
  Dependencies dependencies_;
  mutable std::mutex mutex_;
  std::shared_ptr<TelemetryClient> client_;
};

}  // namespace plenum
