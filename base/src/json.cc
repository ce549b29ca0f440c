#include "base/json.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace base::json {
namespace {

// The parser quotes the bytes it stopped at; ill-formed UTF-8 among them
// becomes U+FFFD, as serialize() writes it, so that the message is text.
std::string validUtf8(const std::string& text) { return Json::parse(serialize(Json(text))).get<std::string>(); }

// What a plain parse would let through: a NUL byte, or nesting deeper than
// `maxDepth`. Strings are skipped with their escapes. The text need not be
// valid JSON: the parser stops at its first fault, and up to there this scan
// and the parser agree on where strings begin and end, so the parser never
// nests deeper than the scan has seen.
std::optional<Error> structuralFault(std::string_view text, std::size_t maxDepth) {
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return Error{"json.parse", "parse error at byte " + std::to_string(nul + 1) + ": NUL byte in JSON text"};
  }
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) {
        return Error{"json.depth", "parse error at byte " + std::to_string(i + 1) + ": JSON nested deeper than " +
                                       std::to_string(maxDepth) + " levels"};
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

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

Result<Json> parseBounded(std::string_view text, std::size_t maxDepth) {
  if (auto fault = structuralFault(text, maxDepth)) return failure(std::move(*fault));
  auto parsed = parse(text);
  if (!parsed.ok()) return failure("json.parse", validUtf8(parsed.error().message));
  return parsed;
}

Result<Json> parseObjectBounded(std::string_view text, std::size_t maxDepth) {
  auto parsed = parseBounded(text, maxDepth);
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
