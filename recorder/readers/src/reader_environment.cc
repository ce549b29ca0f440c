#include "plenum/readers/reader_environment.h"

#include <cstdlib>

namespace plenum {

ReaderEnvironment ReaderEnvironment::fromProcess(std::shared_ptr<LogContext> logContext) {
  ReaderEnvironment environment;
  const char* home = std::getenv("HOME");
  environment.home = home ? home : "";
  environment.logContext = std::move(logContext);
  environment.isTestMode = [] { return std::getenv("TEST_MODE") != nullptr; };
  // The test harness's file counts only in test mode under the development
  // switch, as for the recorders' share state.
  environment.diagnosticState = []() -> std::optional<DiagnosticLogState> {
    if (!std::getenv("TEST_MODE") || !std::getenv("PLENUM_DESKTOP_SDK_DEV")) return std::nullopt;
    return readDiagnosticLogState();
  };
  return environment;
}

std::filesystem::path browserDataRoot(const ReaderEnvironment& environment) { return environment.home / ".config"; }

}  // namespace plenum
