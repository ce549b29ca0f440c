#include "quill/core/transcription_response.h"

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace quill {

base::Result<TranscriptionResponse> TranscriptionResponse::fromJson(std::string_view json) {
  auto parsed = base::json::parseObject(json);
  if (!parsed.ok()) return base::failure(parsed.error());
  auto text = base::json::getString(*parsed, "text");
  if (!text) return base::failure("json.decode", "\"text\" is missing or not a string");
  const auto* usage = base::json::getObject(*parsed, "usage");
  if (!usage) return base::failure("json.decode", "\"usage\" is missing or not an object");
  auto stats = UsageStatsResponse::fromJson(base::json::serialize(*usage));
  if (!stats.ok()) return base::failure(stats.error());
  return TranscriptionResponse{std::move(*text), *stats};
}

base::Result<ValidationErrorBody> ValidationErrorBody::fromJson(std::string_view json) {
  auto parsed = base::json::parseObject(json);
  if (!parsed.ok()) return base::failure(parsed.error());
  const auto* messages = base::json::getArray(*parsed, "message");
  if (!messages) return base::failure("json.decode", "\"message\" is missing or not a list");
  ValidationErrorBody body;
  for (const auto& item : *messages) {
    auto property = base::json::getString(item, "property");
    const auto* constraints = base::json::getObject(item, "constraints");
    if (!property || !constraints) return base::failure("json.decode", "a message lacks \"property\" or \"constraints\"");
    Message message{std::move(*property), {}};
    for (const auto& [name, value] : constraints->items()) {
      if (!value.is_string()) return base::failure("json.decode", "a constraint is not a string");
      message.constraints.emplace(name, value.get<std::string>());
    }
    body.message.push_back(std::move(message));
  }
  return body;
}

std::set<std::string> ValidationErrorBody::constraintNames() const {
  std::set<std::string> names;
  for (const auto& message : message) {
    for (const auto& entry : message.constraints) names.insert(entry.first);
  }
  return names;
}

}  // namespace quill
