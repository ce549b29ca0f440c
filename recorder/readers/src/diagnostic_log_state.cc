#include "plenum/readers/diagnostic_log_state.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>

#include "base/json.h"
#include "base/safe_file.h"

namespace plenum {
namespace {

constexpr std::uint64_t kMaxBytes = 1 << 20;

std::optional<std::vector<std::string>> textList(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> list;
  for (const auto& item : *it) {
    if (!item.is_string()) return std::nullopt;
    list.push_back(item.get<std::string>());
  }
  return list;
}

std::optional<std::string> text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> flag(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return it->get<std::int64_t>();
}

std::optional<GoogleMeetIndexedDBResult> meetRecord(const nlohmann::json& object) {
  auto it = object.find("google_meet_indexeddb");
  if (it == object.end() || !it->is_object()) return std::nullopt;
  auto code = text(*it, "meeting_code");
  auto space = text(*it, "space_id");
  auto client = text(*it, "client_id");
  if (!code || !space || !client) return std::nullopt;
  return GoogleMeetIndexedDBResult{*client, *space, *code, text(*it, "title")};
}

}  // namespace

std::filesystem::path diagnosticLogPath() {
  const std::filesystem::path root = "/tmp/ui-emulator";
  const char* value = std::getenv("TEST_TARGET_BUNDLE_ID_REMAP");
  const std::string remap = value ? value : "";
  if (!remap.empty() && remap.find('/') == std::string::npos && remap.find("..") == std::string::npos) {
    return root / remap / "diagnostic.log";
  }
  return root / "diagnostic.log";
}

std::optional<DiagnosticLogState> readDiagnosticLogState(const std::filesystem::path& path) {
  auto content = base::readUntrusted(path, kMaxBytes);
  if (!content) return std::nullopt;
  const auto parsed = base::json::parseBounded(*content);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& object = *parsed;
  DiagnosticLogState state;
  state.micHealthState = text(object, "mic_health_state");
  state.micActive = flag(object, "mic_active");
  state.chromeTabs = textList(object, "chrome_tabs");
  state.mouseIdleMs = integer(object, "mouse_idle_ms");
  state.teamsLink = text(object, "teams_link");
  state.safariTabs = textList(object, "safari_tabs");
  state.screenShareActive = flag(object, "screen_share_active");
  state.remoteScreenShareActive = flag(object, "remote_screen_share_active");
  state.googleMeetIndexedDB = meetRecord(object);
  return state;
}

}  // namespace plenum
