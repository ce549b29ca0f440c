#include "quill/account/user_response.h"

#include <nlohmann/json.hpp>

namespace quill {

std::string UserResponse::toJson() const {
  nlohmann::json json{{"id", id}, {"email", email}};
  return json.dump();
}

std::optional<UserResponse> UserResponse::fromJson(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  auto id = json.find("id");
  auto email = json.find("email");
  if (id == json.end() || email == json.end() || !id->is_string() || !email->is_string()) {
    return std::nullopt;
  }
  return UserResponse{id->get<std::string>(), email->get<std::string>()};
}

}  // namespace quill
