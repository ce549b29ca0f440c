#pragma once
// Where the realtime events of a recording go. Regular value types.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace plenum {

using EndpointMetadata = std::map<std::string, std::string>;

// Delivered to the host through "realtime-event" events.
struct CallbackEndpoint {
  std::vector<std::string> events;  // realtime event names, e.g. "transcript.data"
  std::optional<EndpointMetadata> metadata;
  bool operator==(const CallbackEndpoint&) const = default;
};

struct WebsocketEndpoint {
  std::string url;
  std::vector<std::string> events;
  std::optional<EndpointMetadata> metadata;
  bool operator==(const WebsocketEndpoint&) const = default;
};

struct WebhookEndpoint {
  std::string url;
  std::vector<std::string> events;
  std::optional<EndpointMetadata> metadata;
  bool operator==(const WebhookEndpoint&) const = default;
};

using RealtimeEndpoint = std::variant<CallbackEndpoint, WebsocketEndpoint, WebhookEndpoint>;

// Reads the endpoints of a JSON array of objects, in order, skipping every
// element that does not qualify: "type" "websocket" or "webhook" need "url"
// and "events" (texts), "callback", "desktop-sdk-callback" and
// "desktop_sdk_callback" need "events"; "metadata" is kept only when it is an
// object of texts. Anything that is not an array gives no endpoints.
std::vector<RealtimeEndpoint> parseRealtimeEndpoints(const nlohmann::json& array);

}  // namespace plenum
