#include "plenum/readers/reader_environment.h"

#include <cstdlib>

namespace plenum {

ReaderEnvironment ReaderEnvironment::fromProcess(std::shared_ptr<LogContext> logContext) {
  ReaderEnvironment environment;
  const char* home = std::getenv("HOME");
  environment.home = home ? home : "";
  environment.logContext = std::move(logContext);
  environment.isTestMode = [] { return std::getenv("TEST_MODE") != nullptr; };
  // The harness's file sits in a shared folder: it counts only in test mode.
  environment.diagnosticState = []() -> std::optional<DiagnosticLogState> {
    if (!std::getenv("TEST_MODE")) return std::nullopt;
    return readDiagnosticLogState();
  };
  return environment;
}

std::filesystem::path browserDataRoot(const ReaderEnvironment& environment) { return environment.home / ".config"; }

}  // namespace plenum
