#pragma once
// PlenumEvent: an event of the recorder process as the application acts on
// it, with its payload types. Regular value types. The payload types read
// from JSON with the member names given; members not listed are ignored, an
// absent or null optional member is absent, and a required member that is
// missing or of the wrong type makes the payload unreadable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "quill/meetings/plenum_window.h"

namespace quill {

// The permissions the recorder reports, in this order.
enum class PlenumPermission { accessibility, screenCapture, microphone, systemAudio, fullDiskAccess };
inline constexpr PlenumPermission kAllPlenumPermissions[] = {
    PlenumPermission::accessibility, PlenumPermission::screenCapture, PlenumPermission::microphone,
    PlenumPermission::systemAudio, PlenumPermission::fullDiskAccess};
// "accessibility", "screen-capture", "microphone", "system-audio", "full-disk-access".
std::string_view toString(PlenumPermission permission);
std::optional<PlenumPermission> plenumPermissionFromString(std::string_view text);

// {"permission", "status", "granted"?}; the status word is passed on unchanged.
struct PlenumPermissionStatus {
  PlenumPermission permission = PlenumPermission::accessibility;
  std::string status;
  std::optional<bool> granted;

  static std::optional<PlenumPermissionStatus> fromJson(const nlohmann::json& json);
  nlohmann::json toJson() const;
  bool operator==(const PlenumPermissionStatus&) const = default;
};

// {"type", "message", "window"?}.
struct PlenumErrorEvent {
  std::string type;
  std::string message;
  std::optional<PlenumWindow> window;

  static std::optional<PlenumErrorEvent> fromJson(const nlohmann::json& json);
  nlohmann::json toJson() const;
  bool operator==(const PlenumErrorEvent&) const = default;
};

// A realtime event of a recording: its name ("transcript.data",
// "participant_events.join", …) and the compact JSON text of its data.
struct PlenumRealtimeEvent {
  PlenumWindow window;
  std::string event;
  std::string data;
  bool operator==(const PlenumRealtimeEvent&) const = default;
};

struct PlenumEvent {
  // The meeting and recording events, each with its window.
  template <class Tag>
  struct WindowEvent {
    PlenumWindow window;
    bool operator==(const WindowEvent&) const = default;
  };
  using MeetingDetected = WindowEvent<struct MeetingDetectedTag>;
  using MeetingUpdated = WindowEvent<struct MeetingUpdatedTag>;
  using MeetingClosed = WindowEvent<struct MeetingClosedTag>;
  using RecordingStarted = WindowEvent<struct RecordingStartedTag>;
  using RecordingEnded = WindowEvent<struct RecordingEndedTag>;
  // The recorder is gone for good; made by the facade, never decoded.
  struct Shutdown {
    std::int32_t code = 0;
    bool operator==(const Shutdown&) const = default;
  };
  // Every event name the application does not decode, with the payload's
  // compact JSON text as received.
  struct Other {
    std::string type;
    std::string payload;
    bool operator==(const Other&) const = default;
  };
  struct PermissionsGranted {
    bool operator==(const PermissionsGranted&) const = default;
  };

  using Value =
      std::variant<MeetingDetected, MeetingUpdated, MeetingClosed, RecordingStarted, RecordingEnded,
                   PlenumPermissionStatus, PlenumRealtimeEvent, PlenumErrorEvent, Shutdown, Other, PermissionsGranted>;
  Value value;

  bool operator==(const PlenumEvent&) const = default;

  // One event of the recorder: its name and the compact JSON text of its
  // payload. Nothing when the payload does not fit the name (the event is
  // dropped quietly). Stateless and thread-safe.
  static std::optional<PlenumEvent> decode(std::string_view type, std::string_view payload);
};

}  // namespace quill
