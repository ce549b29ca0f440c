#include "quill/meetings/plenum_event.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "plenum_json_fields.h"

namespace quill {
namespace {

using Json = nlohmann::json;

constexpr std::pair<PlenumPermission, std::string_view> kPermissionNames[] = {
    {PlenumPermission::accessibility, "accessibility"},     {PlenumPermission::screenCapture, "screen-capture"},
    {PlenumPermission::microphone, "microphone"},           {PlenumPermission::systemAudio, "system-audio"},
    {PlenumPermission::fullDiskAccess, "full-disk-access"},
};

// The payload of the meeting and recording events: {"window": {…}}.
std::optional<PlenumWindow> envelopeWindow(const Json& payload) {
  const Json* window = base::json::getMember(payload, "window");
  if (!window) return std::nullopt;
  return PlenumWindow::fromJson(*window);
}

template <class Case>
std::optional<PlenumEvent> windowEvent(const Json& payload) {
  auto window = envelopeWindow(payload);
  if (!window) return std::nullopt;
  return PlenumEvent{Case{std::move(*window)}};
}

std::optional<PlenumEvent> realtimeEvent(const Json& payload) {
  auto name = base::json::getString(payload, "event");
  if (!name) return std::nullopt;
  auto window = envelopeWindow(payload);
  if (!window) return std::nullopt;
  const Json* data = base::json::getMember(payload, "data");
  return PlenumEvent{PlenumRealtimeEvent{std::move(*window), std::move(*name),
                                         data ? base::json::serialize(*data) : std::string("{}")}};
}

}  // namespace

std::string_view toString(PlenumPermission permission) {
  for (const auto& [value, name] : kPermissionNames) {
    if (value == permission) return name;
  }
  return {};
}

std::optional<PlenumPermission> plenumPermissionFromString(std::string_view text) {
  for (const auto& [value, name] : kPermissionNames) {
    if (name == text) return value;
  }
  return std::nullopt;
}

std::optional<PlenumPermissionStatus> PlenumPermissionStatus::fromJson(const Json& json) {
  auto name = base::json::getString(json, "permission");
  auto status = base::json::getString(json, "status");
  if (!name || !status) return std::nullopt;
  auto permission = plenumPermissionFromString(*name);
  if (!permission) return std::nullopt;
  PlenumPermissionStatus result{*permission, std::move(*status), std::nullopt};
  if (!plenum_fields::readOptionalBool(json, "granted", result.granted)) return std::nullopt;
  return result;
}

Json PlenumPermissionStatus::toJson() const {
  Json json{{"permission", std::string(toString(permission))}, {"status", status}};
  if (granted) json["granted"] = *granted;
  return json;
}

std::optional<PlenumErrorEvent> PlenumErrorEvent::fromJson(const Json& json) {
  auto message = base::json::getString(json, "message");
  // The core recording library reports its errors as {"code", "message", …};
  // the code then names the error.
  auto type = base::json::getString(json, "type");
  if (!type) type = base::json::getString(json, "code");
  if (!type || !message) return std::nullopt;
  PlenumErrorEvent result{std::move(*type), std::move(*message), std::nullopt};
  if (const Json* window = base::json::getMember(json, "window"); window && !window->is_null()) {
    result.window = PlenumWindow::fromJson(*window);
    if (!result.window) return std::nullopt;
  }
  return result;
}

Json PlenumErrorEvent::toJson() const {
  Json json{{"type", type}, {"message", message}};
  if (window) json["window"] = window->toJson();
  return json;
}

std::optional<PlenumEvent> PlenumEvent::decode(std::string_view type, std::string_view payload) {
  if (type == "permissions-granted") return PlenumEvent{PermissionsGranted{}};
  const bool decoded = type == "meeting-detected" || type == "meeting-updated" || type == "meeting-closed" ||
                       type == "recording-started" || type == "recording-ended" || type == "permission-status" ||
                       type == "error" || type == "realtime-event";
  if (!decoded) return PlenumEvent{Other{std::string(type), std::string(payload)}};

  auto parsed = base::json::parseObjectBounded(payload);
  if (!parsed) return std::nullopt;
  const Json& json = parsed.value();
  if (type == "meeting-detected") return windowEvent<MeetingDetected>(json);
  if (type == "meeting-updated") return windowEvent<MeetingUpdated>(json);
  if (type == "meeting-closed") return windowEvent<MeetingClosed>(json);
  if (type == "recording-started") return windowEvent<RecordingStarted>(json);
  if (type == "recording-ended") return windowEvent<RecordingEnded>(json);
  if (type == "permission-status") {
    auto status = PlenumPermissionStatus::fromJson(json);
    if (!status) return std::nullopt;
    return PlenumEvent{std::move(*status)};
  }
  if (type == "error") {
    auto error = PlenumErrorEvent::fromJson(json);
    if (!error) return std::nullopt;
    return PlenumEvent{std::move(*error)};
  }
  return realtimeEvent(json);
}

}  // namespace quill
