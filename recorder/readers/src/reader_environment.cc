#include "plenum/readers/reader_environment.h"

#include <cstdlib>

#include "plenum/utils/test_hooks.h"

namespace plenum {

ReaderEnvironment ReaderEnvironment::fromProcess(std::shared_ptr<LogContext> logContext) {
  ReaderEnvironment environment;
  const char* home = std::getenv("HOME");
  environment.home = home ? home : "";
  environment.logContext = std::move(logContext);
  environment.isTestMode = [] { return testModeNow(); };
  // The test harness's file counts only in test mode, as for the recorders'
  // share state.
  environment.diagnosticState = []() -> std::optional<DiagnosticLogState> {
    if (!testModeNow()) return std::nullopt;
    return readDiagnosticLogState();
  };
  return environment;
}

std::filesystem::path browserDataRoot(const ReaderEnvironment& environment) { return environment.home / ".config"; }

}  // namespace plenum
