#pragma once
// MeetingTranscript: the transcript of one recording, built from the realtime
// events the recorder relays ("transcript.data" and
// "participant_events.join"). Utterances keep their arrival order; nothing is
// merged or reordered. A regular value type; input of an unexpected form
// leaves it unchanged. Not thread-safe (the meeting state machine owns it on
// the main thread).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/clock.h"

namespace quill {

// One transcript event: its trimmed words, the speaker (an index into the
// transcript's speakers) and whole seconds from the start of the recording.
struct MeetingUtterance {
  std::string text;
  std::int64_t speaker = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;

  // {"text","speaker","start","end"}; nothing when a member is missing or of
  // another type.
  static std::optional<MeetingUtterance> fromJson(const nlohmann::json& json);
  nlohmann::json toJson() const;
  bool operator==(const MeetingUtterance&) const = default;
};

struct MeetingTranscript {
  static constexpr std::string_view kUnknownSpeaker = "Unknown speaker";

  // Speaker names in the order in which they first spoke.
  std::vector<std::string> speakers;
  std::vector<MeetingUtterance> utterances;
  // Participant id to display name, from join and transcript events.
  std::map<std::string, std::string> participantNames;
  base::SystemTime startedAt;

  MeetingTranscript() = default;
  explicit MeetingTranscript(base::SystemTime started) : startedAt(started) {}

  // Appends at most one utterance for a "transcript.data" event's data (JSON
  // text). Times the event does not give, or gives as a value that is not a
  // finite number of seconds within range, are the whole seconds elapsed
  // from startedAt to `now`.
  void applyTranscriptData(std::string_view data, base::SystemTime now);
  // Learns the name of a joining participant ("participant_events.join").
  void applyParticipantJoin(std::string_view data);
  // The texts of the last `count` utterances joined by one space.
  std::string liveText(std::size_t count) const;
  // Words of all utterances: pieces between U+0020 characters.
  std::int64_t wordCount() const;
  // The index of the participant's speaker (a JSON object or nothing),
  // adding the name when it is new.
  std::int64_t speakerIndex(const nlohmann::json* participant);

  // Names that stand for nobody in particular ("Host", "Anna and 2 others").
  static bool isPlaceholderName(std::string_view name);

  bool operator==(const MeetingTranscript&) const = default;
};

}  // namespace quill
