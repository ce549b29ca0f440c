#include "platform/native/systemd_machine_identity.h"

#include <cctype>
#include <cstdio>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include "base/safe_file.h"

namespace platform::native {

SystemdMachineIdentity::SystemdMachineIdentity(AppId appId, std::filesystem::path machineInfo)
    : appId_(appId), machineInfo_(std::move(machineInfo)) {}

std::optional<std::string> SystemdMachineIdentity::machineUuid() const {
  sd_id128_t app{};
  for (std::size_t i = 0; i < appId_.size(); ++i) app.bytes[i] = appId_[i];
  sd_id128_t id{};
  if (sd_id128_get_machine_app_specific(app, &id) < 0) return std::nullopt;
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", id.bytes[0],
                id.bytes[1], id.bytes[2], id.bytes[3], id.bytes[4], id.bytes[5], id.bytes[6], id.bytes[7],
                id.bytes[8], id.bytes[9], id.bytes[10], id.bytes[11], id.bytes[12], id.bytes[13],
                id.bytes[14], id.bytes[15]);
  return std::string(text);
}

std::optional<std::string> SystemdMachineIdentity::prettyHostName(const std::string& machineInfo) {
  constexpr std::string_view key = "PRETTY_HOSTNAME=";
  std::size_t start = 0;
  while (start < machineInfo.size()) {
    std::size_t end = machineInfo.find('\n', start);
    if (end == std::string::npos) end = machineInfo.size();
    std::string_view line(machineInfo.data() + start, end - start);
    start = end + 1;
    if (line.rfind(key, 0) != 0) continue;
    line.remove_prefix(key.size());
    std::string value;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      } else if (quote != 0 && c == quote) {
        quote = 0;
      } else if (c == '\\' && quote != '\'' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else {
        value.push_back(c);
      }
    }
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

std::optional<std::string> SystemdMachineIdentity::computerName() const {
  if (auto text = base::readUntrusted(machineInfo_, 64 * 1024)) {
    if (auto pretty = prettyHostName(text.value())) return pretty;
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return std::nullopt;
  return std::string(host);
}

}  // namespace platform::native
