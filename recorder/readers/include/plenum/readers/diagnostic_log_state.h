#pragma once
// The test harness's diagnostic state: in test mode the readers report what
// the harness wrote into "/tmp/ui-emulator/diagnostic.log" (or into
// "/tmp/ui-emulator/<TEST_TARGET_BUNDLE_ID_REMAP>/diagnostic.log"), one JSON
// object with snake_case keys, instead of reading other programs' data.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plenum {

struct DiagnosticLogState {
  std::optional<std::vector<std::string>> chromeTabs;  // "chrome_tabs"
  std::optional<std::string> teamsLink;                 // "teams_link"
  std::optional<std::vector<std::string>> safariTabs;   // "safari_tabs"
  bool operator==(const DiagnosticLogState&) const = default;
};

// The file for the current environment. A remap value holding "/" or ".."
// is refused (the default file is used).
std::filesystem::path diagnosticLogPath();

// Reads `path` (no symbolic link, at most 1 MiB): nothing when the file is
// missing, unreadable or not a JSON object; members of the wrong type are
// left absent.
std::optional<DiagnosticLogState> readDiagnosticLogState(const std::filesystem::path& path = diagnosticLogPath());

}  // namespace plenum
