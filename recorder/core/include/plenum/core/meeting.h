#pragma once
// The recorder's record of one detected meeting and the people in it.
//
// Meeting is shared between a detector, its recorders and the events built
// from it (hold it by std::shared_ptr). Every accessor is thread-safe; the
// payload of an event is built when the event is created, so later changes
// do not reach events already built.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plenum/core/mixed_video_rect.h"

namespace plenum {

// The reason with which a recording is stopped.
enum class RecordingStopReason { standard, error, disconnect, meetingClosed };
std::string_view toString(RecordingStopReason reason);
std::optional<RecordingStopReason> recordingStopReasonFromString(std::string_view text);

struct MeetingParticipant {
  std::int64_t id = 0;  // the key in Meeting::participants
  std::string uniqueId;
  std::string name;
  std::optional<std::string> email;
  bool videoOn = false;
  bool audioOn = false;
  bool isActiveSpeaker = false;
  std::optional<MixedVideoRect> mixedRect;

  bool operator==(const MeetingParticipant&) const = default;

  // From the dictionary a scraping script returns: "id" (integer), "uniqueId",
  // "name" (texts), "videoOn", "audioOn", "isActiveSpeaker" (Bools) are
  // required; "email" and "mixedRect" are optional and ignored when malformed.
  static std::optional<MeetingParticipant> fromDictionary(const nlohmann::json& dictionary);

  // "MeetingParticipant(id: 1, uniqueId: …, name: …, email: nil, videoOn: true, …)".
  std::string debugDescription() const;
};

// The fields of a meeting, as a value (for building and comparing).
struct MeetingFields {
  std::optional<std::string> title;
  std::string meetingId;  // "id" in payloads, "windowId" in host commands
  std::vector<std::string> windowIds;
  std::string platform;  // "zoom", "zoom-web", "teams", "teams-web", "google-meet", "slack", "whole-desktop"
  std::optional<std::string> url;
  bool screenShareActive = false;
  std::optional<std::int64_t> activeSpeakerId;
  std::map<std::int64_t, MeetingParticipant> participants;

  bool operator==(const MeetingFields&) const = default;
};

class Meeting {
 public:
  explicit Meeting(MeetingFields fields);

  // A copy of every field, taken under the lock.
  MeetingFields fields() const;
  // Changes fields in place under the lock; `change` must not call back into
  // this meeting.
  void update(const std::function<void(MeetingFields&)>& change);

  std::optional<std::string> title() const;
  void setTitle(std::optional<std::string> title);
  std::string meetingId() const;
  void setMeetingId(std::string meetingId);
  std::vector<std::string> windowIds() const;
  void setWindowIds(std::vector<std::string> windowIds);
  std::string platform() const;
  void setPlatform(std::string platform);
  std::optional<std::string> url() const;
  void setUrl(std::optional<std::string> url);
  bool screenShareActive() const;
  void setScreenShareActive(bool active);
  std::optional<std::int64_t> activeSpeakerId() const;
  void setActiveSpeakerId(std::optional<std::int64_t> id);
  std::map<std::int64_t, MeetingParticipant> participants() const;
  void setParticipants(std::map<std::int64_t, MeetingParticipant> participants);

  // The meeting's form in the host protocol: "id", "title" (or null), "url"
  // (or null), "platform" and, only with window ids, "__private": {"ids": […]}.
  nlohmann::json toPayload() const;

  // "Meeting(title: …, meetingId: …, platform: …, screenShareActive: …,
  // activeSpeakerId: …, participants: […])"; no window ids, no url.
  std::string debugDescription() const;

  // All eight fields equal.
  bool operator==(const Meeting& other) const;

 private:
  mutable std::mutex mutex_;
  MeetingFields fields_;
};

}  // namespace plenum
