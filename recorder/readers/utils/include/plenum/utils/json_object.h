#pragma once
// JSON helpers of the recorder: parsing a top-level object and the checks
// that its writers rely on. Nothing here throws.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace plenum {

// The text's top-level JSON object; nothing when the text is not valid JSON
// or its top level is not an object.
std::optional<nlohmann::json> parseJSONObject(std::string_view text);

// False for an absent value and for JSON null; true otherwise.
bool isNonNull(const nlohmann::json* value);

// True when the value can be written as JSON text: every number is finite,
// every text is valid UTF-8, and no binary values.
bool isSerializable(const nlohmann::json& value);

// Compact JSON text of a serializable value; nothing otherwise.
std::optional<std::string> compactJson(const nlohmann::json& value);

}  // namespace plenum
