#pragma once
// The test harness's diagnostic state: in test mode the readers report what
// the harness wrote into "ui-emulator/diagnostic.log" (or into
// "ui-emulator/<TEST_TARGET_BUNDLE_ID_REMAP>/diagnostic.log") inside the
// recorder's private runtime directory, one JSON object with snake_case keys,
// instead of reading other programs' data. Outside test mode the file is
// never read (ReaderEnvironment::fromProcess), and never from a folder that
// other users can write to.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "plenum/readers/google_meet_indexeddb_result.h"

namespace plenum {

struct DiagnosticLogState {
  std::optional<std::vector<std::string>> chromeTabs;  // "chrome_tabs"
  std::optional<std::string> teamsLink;                 // "teams_link"
  std::optional<std::vector<std::string>> safariTabs;   // "safari_tabs"
  std::optional<std::string> micHealthState;            // "mic_health_state"
  std::optional<bool> micActive;                        // "mic_active"
  std::optional<std::int64_t> mouseIdleMs;              // "mouse_idle_ms", an integer
  std::optional<bool> screenShareActive;                // "screen_share_active"
  std::optional<bool> remoteScreenShareActive;          // "remote_screen_share_active"
  // "google_meet_indexeddb": {"meeting_code", "space_id", "client_id" (all
  // required texts), "title" (optional text)}.
  std::optional<GoogleMeetIndexedDBResult> googleMeetIndexedDB;
  bool operator==(const DiagnosticLogState&) const = default;
};

// The file below `privateDir` for the current environment. A remap value
// holding "/" or ".." is refused (the default file is used).
std::filesystem::path diagnosticLogPath(const std::filesystem::path& privateDir);
// The file in the private runtime directory of "plenum"; absent when that
// directory cannot be had (missing, a link, open to others).
std::optional<std::filesystem::path> diagnosticLogPath();

// Reads `path` (no symbolic link, regular files only, at most 1 MiB, JSON
// nested at most 128 levels): nothing when the file is missing, unreadable or
// not a JSON object; members of the wrong type (a list holding anything but
// texts included) are left absent. Read afresh at every call.
std::optional<DiagnosticLogState> readDiagnosticLogState(const std::filesystem::path& path);
// The same for diagnosticLogPath(); nothing without a private directory.
std::optional<DiagnosticLogState> readDiagnosticLogState();

// A recorder's test-mode share state: the harness's file below the private
// runtime directory `privateDir` (diagnosticLogPath), read afresh at each
// call; unset (no test path) unless the environment
// holds both TEST_MODE and the development switch PLENUM_DESKTOP_SDK_DEV.
std::function<std::optional<DiagnosticLogState>()> developmentTestState(const base::EnvironmentLookup& environment,
                                                                        const std::filesystem::path& privateDir);

}  // namespace plenum
