#pragma once
// Addresses as they may appear in a log line: the values of query and
// fragment items that carry a secret (authorization codes, state values,
// PKCE values, access and refresh tokens) become "<redacted>", and so does
// the password of a user-info part. Everything else is kept as it is.

#include <string>
#include <string_view>

namespace quill {

std::string redactedURL(std::string_view address);

// True for an item name whose value is never logged ("code", "state",
// "code_verifier", "code_challenge", "access_token", "accessToken",
// "refresh_token", "id_token", "token"), compared exactly.
bool isSecretQueryName(std::string_view name);

}  // namespace quill
