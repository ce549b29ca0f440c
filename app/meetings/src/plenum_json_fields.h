#pragma once
// Member reads for the payload types of recorder events: a required member
// must be there with its type; an optional one may be absent or null, and
// is otherwise held to its type.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quill::plenum_fields {

// False when the member is there with another type than a string.
inline bool readOptionalString(const nlohmann::json& object, std::string_view key, std::optional<std::string>& out) {
  auto member = object.find(key);
  if (member == object.end() || member->is_null()) return true;
  if (!member->is_string()) return false;
  out = member->get<std::string>();
  return true;
}

inline bool readOptionalBool(const nlohmann::json& object, std::string_view key, std::optional<bool>& out) {
  auto member = object.find(key);
  if (member == object.end() || member->is_null()) return true;
  if (!member->is_boolean()) return false;
  out = member->get<bool>();
  return true;
}

}  // namespace quill::plenum_fields
