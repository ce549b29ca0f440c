#include "quill/account/qm_oauth_response.h"

#include <nlohmann/json.hpp>

namespace quill {

namespace {

base::Failure<base::Error> decodeError(std::string message) { return base::failure("json.decode", std::move(message)); }

// The member, or nullptr when it is absent or null.
const base::json::Json* optionalMember(const base::json::Json& object, std::string_view key) {
  const auto* member = base::json::getMember(object, key);
  return member && !member->is_null() ? member : nullptr;
}

}  // namespace

base::Result<QMOAuthResponse> QMOAuthResponse::fromJson(std::string_view text) {
  auto parsed = base::json::parseObject(text);
  // The parser's own message may quote the text it stopped at, which can be
  // part of a token; it is not passed on.
  if (!parsed.ok()) return decodeError("the reply is not a JSON object");
  const auto& json = parsed.value();

  QMOAuthResponse reply;
  auto accessToken = base::json::getString(json, "access_token");
  if (!accessToken) return decodeError("\"access_token\" is missing or not a string");
  reply.accessToken = std::move(*accessToken);

  const auto* user = base::json::getObject(json, "user");
  if (!user) return decodeError("\"user\" is missing or not an object");
  auto decodedUser = UserResponse::fromJsonValue(*user);
  if (!decodedUser) return decodeError("\"user\" lacks a string \"id\" or \"email\"");
  reply.user = std::move(*decodedUser);

  if (optionalMember(json, "refresh_token")) {
    reply.refreshToken = base::json::getString(json, "refresh_token");
    if (!reply.refreshToken) return decodeError("\"refresh_token\" is not a string");
  }
  if (optionalMember(json, "expires_in")) {
    reply.expiresIn = base::json::getInt(json, "expires_in");
    if (!reply.expiresIn) return decodeError("\"expires_in\" is not an integer");
  }
  return reply;
}

}  // namespace quill
