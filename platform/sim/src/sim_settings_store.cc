#include "sim_services.h"

namespace platform::sim {

std::optional<SettingValue> SimSettingsStore::value(std::string_view key) const {
  return desktop_->setting(key);
}

void SimSettingsStore::set(std::string_view key, SettingValue value) {
  desktop_->setSetting(key, std::move(value));
}

void SimSettingsStore::remove(std::string_view key) { desktop_->removeSetting(key); }

std::vector<std::string> SimSettingsStore::keys() const {
  std::vector<std::string> keys;
  for (const auto& [key, value] : desktop_->settings()) keys.push_back(key);
  return keys;
}

}  // namespace platform::sim
