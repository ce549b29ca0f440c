#pragma once
// CreateMeetingPayload: the body of "POST /meetings", a finished meeting's
// metadata and transcript. A regular value type.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quill/meetings/meeting_transcript.h"

namespace quill {

struct CreateMeetingPayload {
  std::optional<std::string> title;
  std::string platform;
  std::optional<std::string> meetingUrl;
  // ISO 8601 in UTC with whole seconds, e.g. "2025-03-01T14:05:09Z".
  std::string startedAt;
  std::string endedAt;
  std::int64_t durationSeconds = 0;
  std::vector<std::string> speakers;
  std::vector<MeetingUtterance> utterances;
  std::optional<std::string> plenumRecordingId;
  std::optional<std::string> language;

  // Compact JSON with the members in declaration order ("title", "platform",
  // "meetingUrl", "startedAt", "endedAt", "durationSeconds", "speakers",
  // "utterances", "plenumRecordingId", "language"); absent optional members
  // are left out, never written as null.
  std::string toJsonText() const;
  // Reads what toJsonText() wrote; nothing when a required member is
  // missing or of another type.
  static std::optional<CreateMeetingPayload> fromJson(const nlohmann::json& json);

  bool operator==(const CreateMeetingPayload&) const = default;
};

}  // namespace quill
