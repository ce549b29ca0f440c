#pragma once
// UserResponse: the signed-in user as the product server describes it. Stored
// under "settings.userData" with the same JSON keys.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace quill {

struct UserResponse {
  std::string id;
  std::string email;
  bool operator==(const UserResponse&) const = default;

  // {"id":…,"email":…}
  std::string toJson() const;
  // Both keys are required and must be strings; anything else is nullopt.
  static std::optional<UserResponse> fromJson(std::string_view json);
  // The same rules for a value already parsed.
  static std::optional<UserResponse> fromJsonValue(const base::json::Json& value);
};

}  // namespace quill
