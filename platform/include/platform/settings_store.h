#pragma once
// SettingsStore: the user's persisted preferences (the defaults store).
// Values are typed; a typed read of a value of another type answers absent.
// Thread-safe; a write is durable when it returns.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

using Bytes = std::vector<std::uint8_t>;
using SettingValue = std::variant<bool, std::int64_t, double, std::string, Bytes>;

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  virtual std::optional<SettingValue> value(std::string_view key) const = 0;
  virtual void set(std::string_view key, SettingValue value) = 0;
  virtual void remove(std::string_view key) = 0;
  virtual std::vector<std::string> keys() const = 0;

  // Typed reads. An integer reads as a double too; nothing else converts.
  std::optional<bool> boolValue(std::string_view key) const;
  std::optional<std::int64_t> intValue(std::string_view key) const;
  std::optional<double> doubleValue(std::string_view key) const;
  std::optional<std::string> stringValue(std::string_view key) const;
  std::optional<Bytes> dataValue(std::string_view key) const;
};

}  // namespace platform
