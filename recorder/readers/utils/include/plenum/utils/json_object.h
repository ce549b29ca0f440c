#pragma once
// JSON helpers of the recorder: parsing a top-level object and the checks
// that its writers rely on. Nothing here throws.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/json.h"

namespace plenum {

// The text's top-level JSON object; nothing when the text is not valid JSON,
// its top level is not an object, or it nests deeper than
// base::json::kMaxNestingDepth.
std::optional<nlohmann::json> parseJSONObject(std::string_view text);

// False for an absent value and for JSON null; true otherwise.
bool isNonNull(const nlohmann::json* value);

// True when the value can be written as JSON text that the host reads: every
// number is finite, every text is valid UTF-8, no binary values, and no
// nesting deeper than base::json::kMaxNestingDepth.
bool isSerializable(const nlohmann::json& value);

// True when arrays and objects nest deeper than `maxDepth`. Such a value is
// never written, and nothing should walk it recursively: not even a copy,
// which recurses as deep as the value goes. Judged without recursion.
bool nestsDeeperThan(const nlohmann::json& value, std::size_t maxDepth = base::json::kMaxNestingDepth);

// Compact JSON text of a serializable value; nothing otherwise.
std::optional<std::string> compactJson(const nlohmann::json& value);

}  // namespace plenum
