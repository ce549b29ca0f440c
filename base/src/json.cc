#include "base/json.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace base::json {

Result<Json> parse(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return failure("json.parse", e.what());
  }
}

Result<Json> parseObject(std::string_view text) {
  auto parsed = parse(text);
  if (parsed.ok() && !parsed->is_object()) return failure("json.type", "the JSON text is not an object");
  return parsed;
}

const Json* getMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> getString(const Json& object, std::string_view key) {
  const Json* member = getMember(object, key);
  if (!member || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::optional<std::int64_t> getInt(const Json& object, std::string_view key) {
  const Json* member = getMember(object, key);
  if (!member) return std::nullopt;
  if (member->is_number_unsigned()) {
    auto v = member->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (member->is_number_integer()) return member->get<std::int64_t>();
  if (member->is_number_float()) {
    double d = member->get<double>();
    // 2^63 is exactly representable; every double below it converts safely.
    if (std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> getUInt(const Json& object, std::string_view key) {
  const Json* member = getMember(object, key);
  if (!member) return std::nullopt;
  if (member->is_number_unsigned()) return member->get<std::uint64_t>();
  if (member->is_number_integer()) {
    auto v = member->get<std::int64_t>();
    if (v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
  }
  if (member->is_number_float()) {
    double d = member->get<double>();
    if (std::trunc(d) != d || d < 0 || d >= 18446744073709551616.0) return std::nullopt;
    return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> getDouble(const Json& object, std::string_view key) {
  const Json* member = getMember(object, key);
  if (!member || !member->is_number()) return std::nullopt;
  return member->get<double>();
}

std::optional<bool> getBool(const Json& object, std::string_view key) {
  const Json* member = getMember(object, key);
  if (!member || !member->is_boolean()) return std::nullopt;
  return member->get<bool>();
}

const Json* getObject(const Json& object, std::string_view key) {
  const Json* member = getMember(object, key);
  return member && member->is_object() ? member : nullptr;
}

const Json* getArray(const Json& object, std::string_view key) {
  const Json* member = getMember(object, key);
  return member && member->is_array() ? member : nullptr;
}

std::string serialize(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace base::json
