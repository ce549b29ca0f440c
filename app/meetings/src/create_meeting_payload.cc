#include "quill/meetings/create_meeting_payload.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/json_writer.h"

namespace quill {

namespace {

void optionalMember(base::JsonWriter& writer, std::string_view key, const std::optional<std::string>& value) {
  if (value) writer.key(key).value(*value);
}

std::optional<std::string> optionalString(const nlohmann::json& json, std::string_view key, bool& valid) {
  const auto* member = base::json::getMember(json, key);
  if (!member || member->is_null()) return std::nullopt;
  if (!member->is_string()) valid = false;
  return valid ? std::optional<std::string>(member->get<std::string>()) : std::nullopt;
}

}  // namespace

std::string CreateMeetingPayload::toJsonText() const {
  base::JsonWriter writer;
  writer.beginObject();
  optionalMember(writer, "title", title);
  writer.key("platform").value(platform);
  optionalMember(writer, "meetingUrl", meetingUrl);
  writer.key("startedAt").value(startedAt);
  writer.key("endedAt").value(endedAt);
  writer.key("durationSeconds").value(durationSeconds);
  writer.key("speakers").beginArray();
  for (const auto& speaker : speakers) writer.value(speaker);
  writer.endArray();
  writer.key("utterances").beginArray();
  for (const auto& utterance : utterances) {
    writer.beginObject()
        .key("text").value(utterance.text)
        .key("speaker").value(utterance.speaker)
        .key("start").value(utterance.start)
        .key("end").value(utterance.end)
        .endObject();
  }
  writer.endArray();
  optionalMember(writer, "plenumRecordingId", plenumRecordingId);
  optionalMember(writer, "language", language);
  writer.endObject();
  return writer.take();
}

std::optional<CreateMeetingPayload> CreateMeetingPayload::fromJson(const nlohmann::json& json) {
  CreateMeetingPayload payload;
  bool valid = json.is_object();
  auto platform = base::json::getString(json, "platform");
  auto startedAt = base::json::getString(json, "startedAt");
  auto endedAt = base::json::getString(json, "endedAt");
  auto duration = base::json::getInt(json, "durationSeconds");
  const auto* speakers = base::json::getArray(json, "speakers");
  const auto* utterances = base::json::getArray(json, "utterances");
  if (!valid || !platform || !startedAt || !endedAt || !duration || !speakers || !utterances) return std::nullopt;
  payload.title = optionalString(json, "title", valid);
  payload.platform = std::move(*platform);
  payload.meetingUrl = optionalString(json, "meetingUrl", valid);
  payload.startedAt = std::move(*startedAt);
  payload.endedAt = std::move(*endedAt);
  payload.durationSeconds = *duration;
  for (const auto& speaker : *speakers) {
    if (!speaker.is_string()) return std::nullopt;
    payload.speakers.push_back(speaker.get<std::string>());
  }
  for (const auto& item : *utterances) {
    auto utterance = MeetingUtterance::fromJson(item);
    if (!utterance) return std::nullopt;
    payload.utterances.push_back(std::move(*utterance));
  }
  payload.plenumRecordingId = optionalString(json, "plenumRecordingId", valid);
  payload.language = optionalString(json, "language", valid);
  if (!valid) return std::nullopt;
  return payload;
}

}  // namespace quill
