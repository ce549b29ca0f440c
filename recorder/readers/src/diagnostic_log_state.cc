#include "plenum/readers/diagnostic_log_state.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "base/safe_file.h"

namespace plenum {
namespace {

constexpr std::uint64_t kMaxBytes = 1 << 20;

std::optional<std::vector<std::string>> textList(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> list;
  for (const auto& item : *it) {
    if (item.is_string()) list.push_back(item.get<std::string>());
  }
  return list;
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
  auto text = base::readUntrusted(path, kMaxBytes);
  if (!text) return std::nullopt;
  const auto object = nlohmann::json::parse(*text, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  DiagnosticLogState state;
  state.chromeTabs = textList(object, "chrome_tabs");
  state.safariTabs = textList(object, "safari_tabs");
  if (auto it = object.find("teams_link"); it != object.end() && it->is_string()) state.teamsLink = it->get<std::string>();
  return state;
}

}  // namespace plenum
