#include "plenum/readers/diagnostic_log_state.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>

#include "base/json.h"
#include "base/runtime_dir.h"
#include "base/safe_file.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {
namespace {

constexpr std::uint64_t kMaxBytes = 1 << 20;

using base::json::getBool;
using base::json::getString;

// Every item must be a text.
std::optional<std::vector<std::string>> textList(const nlohmann::json& object, const char* key) {
  const nlohmann::json* array = base::json::getArray(object, key);
  if (!array) return std::nullopt;
  std::vector<std::string> list;
  for (const auto& item : *array) {
    if (!item.is_string()) return std::nullopt;
    list.push_back(item.get<std::string>());
  }
  return list;
}

// JSON integers only: unlike base::json::getInt, a number written with a
// fraction part (even "5.0") is left absent.
std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key) {
  const nlohmann::json* member = base::json::getMember(object, key);
  if (!member || !member->is_number_integer()) return std::nullopt;
  return base::json::getInt(object, key);
}

std::optional<GoogleMeetIndexedDBResult> meetRecord(const nlohmann::json& object) {
  const nlohmann::json* record = base::json::getObject(object, "google_meet_indexeddb");
  if (!record) return std::nullopt;
  auto code = getString(*record, "meeting_code");
  auto space = getString(*record, "space_id");
  auto client = getString(*record, "client_id");
  if (!code || !space || !client) return std::nullopt;
  return GoogleMeetIndexedDBResult{*client, *space, *code, getString(*record, "title")};
}

}  // namespace

std::filesystem::path diagnosticLogPath(const std::filesystem::path& privateDir) {
  const std::filesystem::path root = privateDir / "ui-emulator";
  const char* value = std::getenv("TEST_TARGET_BUNDLE_ID_REMAP");
  const std::string remap = value ? value : "";
  if (!remap.empty() && remap.find('/') == std::string::npos && remap.find("..") == std::string::npos) {
    return root / remap / "diagnostic.log";
  }
  return root / "diagnostic.log";
}

std::optional<std::filesystem::path> diagnosticLogPath() {
  auto directory = base::privateRuntimeDir("plenum");
  if (!directory) return std::nullopt;
  return diagnosticLogPath(*directory);
}

std::optional<DiagnosticLogState> readDiagnosticLogState() {
  const auto path = diagnosticLogPath();
  if (!path) return std::nullopt;
  return readDiagnosticLogState(*path);
}

std::optional<DiagnosticLogState> readDiagnosticLogState(const std::filesystem::path& path) {
  auto content = base::readUntrusted(path, kMaxBytes);
  if (!content) return std::nullopt;
  const auto parsed = base::json::parseBounded(*content);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& object = *parsed;
  DiagnosticLogState state;
  state.micHealthState = getString(object, "mic_health_state");
  state.micActive = getBool(object, "mic_active");
  state.chromeTabs = textList(object, "chrome_tabs");
  state.mouseIdleMs = integer(object, "mouse_idle_ms");
  state.teamsLink = getString(object, "teams_link");
  state.safariTabs = textList(object, "safari_tabs");
  state.screenShareActive = getBool(object, "screen_share_active");
  state.remoteScreenShareActive = getBool(object, "remote_screen_share_active");
  state.googleMeetIndexedDB = meetRecord(object);
  return state;
}

std::function<std::optional<DiagnosticLogState>()> developmentTestState(const base::EnvironmentLookup& environment,
                                                                        const std::filesystem::path& privateDir) {
  if (!isTestModeEnvironment([&](const char* name) { return environment(name).has_value(); })) return {};
  return [file = diagnosticLogPath(privateDir)] { return readDiagnosticLogState(file); };
}

}  // namespace plenum
