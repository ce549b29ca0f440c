#include "plenum/core/plenum_desktop_sdk_config.h"

#include "base/json.h"
#include "base/url.h"

namespace plenum {

base::Result<PlenumDesktopSdkConfig> PlenumDesktopSdkConfig::deserialize(std::string_view json) {
  auto parsed = base::json::parseBounded(json);
  if (!parsed) return base::failure(parsed.error());
  const nlohmann::json& root = parsed.value();
  if (!root.is_object()) return base::failure("json.type", "Could not parse JSON");

  PlenumDesktopSdkConfig result;
  if (auto it = root.find("api_url"); it != root.end() && it->is_string()) {
    // Every recording and upload goes to this address: a malformed one is
    // refused here rather than failing each recording later.
    auto address = base::Url::parse(it->get<std::string>());
    if (!address || (address->scheme != "https" && address->scheme != "http")) {
      return base::failure("config.api_url", "Invalid api_url: not an http or https address");
    }
    result.apiUrl = it->get<std::string>();
  }
  if (auto it = root.find("config"); it != root.end() && it->is_object()) result.config = *it;
  if (auto it = root.find("acquirePermissionsOnStartup"); it != root.end() && it->is_array()) {
    std::vector<std::string> names;
    bool allText = true;
    for (const auto& element : *it) {
      if (!element.is_string()) {
        allText = false;
        break;
      }
      names.push_back(element.get<std::string>());
    }
    if (allText) result.acquirePermissionsOnStartup = std::move(names);
  }
  if (auto it = root.find("sdkVersion"); it != root.end() && it->is_string()) {
    result.sdkVersion = it->get<std::string>();
  }
  return result;
}

std::optional<std::string> PlenumDesktopSdkConfig::configString(std::string_view key) const {
  auto it = config.find(key);
  if (it == config.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> PlenumDesktopSdkConfig::configBool(std::string_view key) const {
  auto it = config.find(key);
  if (it == config.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

}  // namespace plenum
