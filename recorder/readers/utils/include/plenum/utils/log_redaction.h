#pragma once
// Redaction of secrets before a value reaches a log line: upload tokens,
// credentials inside configurations and addresses with user information or
// token parameters. Nothing here throws.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace plenum {

inline constexpr std::string_view kRedacted = "<redacted>";

// True for member names that carry secrets ("uploadToken", "api_key",
// "password", "client-secret", "Authorization", a meeting link's "pwd", …),
// compared without regard to case, "_" and "-".
bool isSecretKey(std::string_view key);

// An address without its user information and with the values of secret
// query parameters replaced; other text unchanged.
std::string redactUrl(std::string_view text);

// A copy of the value for logging: members with secret names are replaced by
// "<redacted>", addresses are redacted, and texts that hold a JSON object or
// array (a nested configuration) are redacted inside and written back as text.
nlohmann::json redactSecrets(const nlohmann::json& value);

// The JSON text of redactSecrets(value) (invalid UTF-8 replaced). A value
// with nothing that could need redacting is written straight from itself,
// without the copy.
std::string redactedJsonText(const nlohmann::json& value);

// redactedJsonText(value) appended to `out`. `serializedText`, when given, is
// the value's text exactly as base::json::serialize() writes it (as the
// parser found it in the line it read): a value with nothing to redact is
// copied from it instead of written again.
void appendRedactedJsonText(std::string& out, const nlohmann::json& value,
                            std::optional<std::string_view> serializedText = std::nullopt);

}  // namespace plenum
