#include "platform/settings_store.h"

namespace platform {

namespace {
template <class T>
std::optional<T> typed(const SettingsStore& store, std::string_view key) {
  auto v = store.value(key);
  if (!v) return std::nullopt;
  if (auto* p = std::get_if<T>(&*v)) return *p;
  return std::nullopt;
}
}  // namespace

std::optional<bool> SettingsStore::boolValue(std::string_view key) const {
  return typed<bool>(*this, key);
}
std::optional<std::int64_t> SettingsStore::intValue(std::string_view key) const {
  return typed<std::int64_t>(*this, key);
}
std::optional<double> SettingsStore::doubleValue(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::nullopt;
  if (auto* d = std::get_if<double>(&*v)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
  return std::nullopt;
}
std::optional<std::string> SettingsStore::stringValue(std::string_view key) const {
  return typed<std::string>(*this, key);
}
std::optional<Bytes> SettingsStore::dataValue(std::string_view key) const {
  return typed<Bytes>(*this, key);
}

}  // namespace platform
