#include "platform/setting_value_json.h"

#include <openssl/evp.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace platform {

namespace {

constexpr char kDataKey[] = "$data";

std::string encodeBase64(const Bytes& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

std::optional<Bytes> decodeBase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return Bytes{};
  Bytes bytes(text.size() / 4 * 3);
  int written = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '=' && padding < 2; ++it) ++padding;
  bytes.resize(static_cast<std::size_t>(written) - padding);
  return bytes;
}

}  // namespace

nlohmann::json settingValueToJson(const SettingValue& value) {
  return std::visit(
      [](const auto& v) -> nlohmann::json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Bytes>) {
          return nlohmann::json{{kDataKey, encodeBase64(v)}};
        } else {
          return nlohmann::json(v);
        }
      },
      value);
}

std::optional<SettingValue> settingValueFromJson(const nlohmann::json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::boolean:
      return SettingValue(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return SettingValue(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      auto u = json.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return SettingValue(static_cast<std::int64_t>(u));
    }
    case nlohmann::json::value_t::number_float:
      return SettingValue(json.get<double>());
    case nlohmann::json::value_t::string:
      return SettingValue(json.get<std::string>());
    case nlohmann::json::value_t::object: {
      if (json.size() != 1 || !json.contains(kDataKey) || !json[kDataKey].is_string()) {
        return std::nullopt;
      }
      auto bytes = decodeBase64(json[kDataKey].get<std::string>());
      if (!bytes) return std::nullopt;
      return SettingValue(std::move(*bytes));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace platform
