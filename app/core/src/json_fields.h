#pragma once
// Reads of optional and required members as the replies of the product API
// decode them: a missing or null optional member is absent, a member of the
// wrong type is an error (code "json.decode") naming the key.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quill::fields {

base::Result<std::string> requiredString(const nlohmann::json& object, std::string_view key);
base::Result<double> requiredNumber(const nlohmann::json& object, std::string_view key);
base::Result<std::optional<std::string>> optionalString(const nlohmann::json& object, std::string_view key);
base::Result<std::optional<std::vector<std::string>>> optionalStrings(const nlohmann::json& object,
                                                                      std::string_view key);

}  // namespace quill::fields
