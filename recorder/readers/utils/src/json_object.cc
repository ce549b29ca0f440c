#include "plenum/utils/json_object.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace plenum {

std::optional<nlohmann::json> parseJSONObject(std::string_view text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

bool isNonNull(const nlohmann::json* value) { return value != nullptr && !value->is_null(); }

namespace {

// Numbers must be finite; binary and discarded values have no JSON text.
bool holdsOnlyJsonValues(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_float: return std::isfinite(value.get<double>());
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded: return false;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
      for (const auto& element : value) {
        if (!holdsOnlyJsonValues(element)) return false;
      }
      return true;
    default: return true;
  }
}

}  // namespace

std::optional<std::string> compactJson(const nlohmann::json& value) {
  if (!holdsOnlyJsonValues(value)) return std::nullopt;
  try {
    return value.dump();  // throws on invalid UTF-8 in a key or text
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

bool isSerializable(const nlohmann::json& value) { return compactJson(value).has_value(); }

}  // namespace plenum
