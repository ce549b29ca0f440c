#pragma once
// QMOAuthResponse: the token endpoint's reply to a code exchange or a
// refresh. "access_token" (text) and "user" (a UserResponse object) are
// required; "refresh_token" (text) and "expires_in" (integer seconds) may be
// absent or null. Other keys are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "quill/account/user_response.h"

namespace quill {

struct QMOAuthResponse {
  std::string accessToken;
  std::optional<std::string> refreshToken;
  std::optional<std::int64_t> expiresIn;
  UserResponse user;

  bool operator==(const QMOAuthResponse&) const = default;

  // Fails (code "json.decode", a message naming the key, never a value) on
  // a missing required key or a value of another JSON type.
  static base::Result<QMOAuthResponse> fromJson(std::string_view json);
};

}  // namespace quill
