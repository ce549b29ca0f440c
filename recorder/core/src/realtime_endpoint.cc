#include "plenum/core/realtime_endpoint.h"

#include <nlohmann/json.hpp>

namespace plenum {
namespace {

std::optional<std::vector<std::string>> stringArray(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> values;
  for (const auto& element : *it) {
    if (!element.is_string()) return std::nullopt;
    values.push_back(element.get<std::string>());
  }
  return values;
}

std::optional<EndpointMetadata> metadataOf(const nlohmann::json& object) {
  auto it = object.find("metadata");
  if (it == object.end() || !it->is_object()) return std::nullopt;
  EndpointMetadata metadata;
  for (auto member = it->begin(); member != it->end(); ++member) {
    if (!member->is_string()) return std::nullopt;
    metadata[member.key()] = member->get<std::string>();
  }
  return metadata;
}

std::optional<std::string> stringAt(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::vector<RealtimeEndpoint> parseRealtimeEndpoints(const nlohmann::json& array) {
  std::vector<RealtimeEndpoint> endpoints;
  if (!array.is_array()) return endpoints;
  for (const auto& object : array) {
    if (!object.is_object()) continue;
    auto type = stringAt(object, "type");
    if (!type) continue;
    auto events = stringArray(object, "events");
    if (*type == "websocket" || *type == "webhook") {
      auto url = stringAt(object, "url");
      if (!url || !events) continue;
      if (*type == "websocket") {
        endpoints.emplace_back(WebsocketEndpoint{*url, *events, metadataOf(object)});
      } else {
        endpoints.emplace_back(WebhookEndpoint{*url, *events, metadataOf(object)});
      }
    } else if (*type == "callback" || *type == "desktop-sdk-callback" || *type == "desktop_sdk_callback") {
      if (!events) continue;
      endpoints.emplace_back(CallbackEndpoint{*events, metadataOf(object)});
    }
  }
  return endpoints;
}

}  // namespace plenum
