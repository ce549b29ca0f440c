#include "plenum/core/meeting.h"

#include <nlohmann/json.hpp>

namespace plenum {
namespace {

constexpr std::string_view kStopReasons[] = {"standard", "error", "disconnect", "meetingClosed"};

const nlohmann::json* memberOfType(const nlohmann::json& object, const char* key,
                                   bool (nlohmann::json::*test)() const noexcept) {
  auto it = object.find(key);
  if (it == object.end() || !((*it).*test)()) return nullptr;
  return &*it;
}

std::string boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string_view toString(RecordingStopReason reason) { return kStopReasons[static_cast<int>(reason)]; }

std::optional<RecordingStopReason> recordingStopReasonFromString(std::string_view text) {
  for (int i = 0; i < 4; ++i) {
    if (kStopReasons[i] == text) return static_cast<RecordingStopReason>(i);
  }
  return std::nullopt;
}

std::optional<MeetingParticipant> MeetingParticipant::fromDictionary(const nlohmann::json& dictionary) {
  if (!dictionary.is_object()) return std::nullopt;
  const auto* id = memberOfType(dictionary, "id", &nlohmann::json::is_number_integer);
  const auto* uniqueId = memberOfType(dictionary, "uniqueId", &nlohmann::json::is_string);
  const auto* name = memberOfType(dictionary, "name", &nlohmann::json::is_string);
  const auto* videoOn = memberOfType(dictionary, "videoOn", &nlohmann::json::is_boolean);
  const auto* audioOn = memberOfType(dictionary, "audioOn", &nlohmann::json::is_boolean);
  const auto* speaking = memberOfType(dictionary, "isActiveSpeaker", &nlohmann::json::is_boolean);
  if (!id || !uniqueId || !name || !videoOn || !audioOn || !speaking) return std::nullopt;
  if (id->is_number_unsigned() &&
      id->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  MeetingParticipant participant;
  participant.id = id->get<std::int64_t>();
  participant.uniqueId = uniqueId->get<std::string>();
  participant.name = name->get<std::string>();
  participant.videoOn = videoOn->get<bool>();
  participant.audioOn = audioOn->get<bool>();
  participant.isActiveSpeaker = speaking->get<bool>();
  if (const auto* email = memberOfType(dictionary, "email", &nlohmann::json::is_string)) {
    participant.email = email->get<std::string>();
  }
  if (auto it = dictionary.find("mixedRect"); it != dictionary.end()) {
    participant.mixedRect = MixedVideoRect::fromDictionary(*it);
  }
  return participant;
}

std::string MeetingParticipant::debugDescription() const {
  return "MeetingParticipant(id: " + std::to_string(id) + ", uniqueId: " + uniqueId + ", name: " + name +
         ", email: " + email.value_or("nil") + ", videoOn: " + boolText(videoOn) +
         ", audioOn: " + boolText(audioOn) + ", isActiveSpeaker: " + boolText(isActiveSpeaker) + ")";
}

Meeting::Meeting(MeetingFields fields) : fields_(std::move(fields)) {}

MeetingFields Meeting::fields() const {
  std::lock_guard lock(mutex_);
  return fields_;
}

void Meeting::update(const std::function<void(MeetingFields&)>& change) {
  std::lock_guard lock(mutex_);
  change(fields_);
}

#define PLENUM_MEETING_ACCESSORS(Type, name, Setter)   \
  Type Meeting::name() const {                         \
    std::lock_guard lock(mutex_);                      \
    return fields_.name;                               \
  }                                                    \
  void Meeting::Setter(Type value) {                   \
    std::lock_guard lock(mutex_);                      \
    fields_.name = std::move(value);                   \
  }

PLENUM_MEETING_ACCESSORS(std::optional<std::string>, title, setTitle)
PLENUM_MEETING_ACCESSORS(std::string, meetingId, setMeetingId)
PLENUM_MEETING_ACCESSORS(std::vector<std::string>, windowIds, setWindowIds)
PLENUM_MEETING_ACCESSORS(std::string, platform, setPlatform)
PLENUM_MEETING_ACCESSORS(std::optional<std::string>, url, setUrl)
PLENUM_MEETING_ACCESSORS(bool, screenShareActive, setScreenShareActive)
PLENUM_MEETING_ACCESSORS(std::optional<std::int64_t>, activeSpeakerId, setActiveSpeakerId)
using ParticipantMap = std::map<std::int64_t, MeetingParticipant>;
PLENUM_MEETING_ACCESSORS(ParticipantMap, participants, setParticipants)
#undef PLENUM_MEETING_ACCESSORS

nlohmann::json Meeting::toPayload() const {
  std::lock_guard lock(mutex_);
  nlohmann::json payload = nlohmann::json::object();
  payload["id"] = fields_.meetingId;
  payload["title"] = fields_.title ? nlohmann::json(*fields_.title) : nlohmann::json(nullptr);
  payload["url"] = fields_.url ? nlohmann::json(*fields_.url) : nlohmann::json(nullptr);
  payload["platform"] = fields_.platform;
  if (!fields_.windowIds.empty()) payload["__private"] = {{"ids", fields_.windowIds}};
  return payload;
}

std::string Meeting::debugDescription() const {
  std::lock_guard lock(mutex_);
  std::string participants;
  if (fields_.participants.empty()) {
    participants = "[:]";
  } else {
    for (const auto& [id, participant] : fields_.participants) {
      participants += participants.empty() ? "[" : ", ";
      participants += std::to_string(id) + ": " + participant.debugDescription();
    }
    participants += "]";
  }
  return "Meeting(title: " + fields_.title.value_or("nil") + ", meetingId: " + fields_.meetingId +
         ", platform: " + fields_.platform + ", screenShareActive: " + boolText(fields_.screenShareActive) +
         ", activeSpeakerId: " + std::to_string(fields_.activeSpeakerId.value_or(-1)) +
         ", participants: " + participants + ")";
}

bool Meeting::operator==(const Meeting& other) const {
  if (this == &other) return true;
  return fields() == other.fields();
}

}  // namespace plenum
