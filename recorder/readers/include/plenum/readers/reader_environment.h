#pragma once
// What the product readers take from their surroundings, handed down by the
// process entry (tests give their own): the home folder, the clock, test
// mode and the harness's diagnostic state, and the logging context.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "plenum/logging/log_context.h"
#include "plenum/readers/diagnostic_log_state.h"

namespace plenum {

struct ReaderEnvironment {
  std::filesystem::path home;
  const base::Clock* clock = &base::Clock::system();
  std::shared_ptr<LogContext> logContext;
  // Whether the process runs in test mode (TEST_MODE under the development
  // switch PLENUM_DESKTOP_SDK_DEV), asked at each call.
  std::function<bool()> isTestMode;
  std::function<std::optional<DiagnosticLogState>()> diagnosticState;

  // HOME, the system clock, test mode from the environment and the
  // harness's file (read only in test mode).
  static ReaderEnvironment fromProcess(std::shared_ptr<LogContext> logContext);
};

// Where Chromium-family browsers keep their profiles on this platform:
// the home folder's ".config".
std::filesystem::path browserDataRoot(const ReaderEnvironment& environment);

}  // namespace plenum
