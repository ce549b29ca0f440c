#include "quill/account/user_response.h"

#include <nlohmann/json.hpp>

namespace quill {

std::string UserResponse::toJson() const {
  nlohmann::json json{{"id", id}, {"email", email}};
  return json.dump();
}

std::optional<UserResponse> UserResponse::fromJson(std::string_view text) {
  auto json = base::json::parseObject(text);
  if (!json.ok()) return std::nullopt;
  return fromJsonValue(json.value());
}

std::optional<UserResponse> UserResponse::fromJsonValue(const base::json::Json& value) {
  auto id = base::json::getString(value, "id");
  auto email = base::json::getString(value, "email");
  if (!id || !email) return std::nullopt;
  return UserResponse{std::move(*id), std::move(*email)};
}

}  // namespace quill
