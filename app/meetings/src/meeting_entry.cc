#include "quill/meetings/meeting_entry.h"

#include <algorithm>
#include <chrono>

namespace quill {

PendingMeetings::Entry meetingEntry(const PlenumWindow& window, const MeetingTranscript& transcript,
                                    const std::optional<std::string>& recordingId,
                                    const std::optional<std::string>& accountId, base::SystemTime endedAt) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(endedAt - transcript.startedAt).count();
  // A window's platform, "desktop" when it names none.
  const std::string platform = window.platform.value_or("desktop");
  PendingMeetings::Entry entry;
  entry.accountId = accountId;
  entry.payload.title = window.title;
  entry.payload.platform = platform;
  entry.payload.meetingUrl = window.url;
  entry.payload.startedAt = base::iso8601Utc(transcript.startedAt);
  entry.payload.endedAt = base::iso8601Utc(endedAt);
  entry.payload.durationSeconds = std::max<std::int64_t>(0, seconds);
  entry.payload.speakers = transcript.speakers;
  entry.payload.utterances = transcript.utterances;
  entry.payload.plenumRecordingId = recordingId;
  entry.meeting = SavedMeeting{"", window.title.value_or(window.platformDisplayName() + " meeting"), platform,
                               entry.payload.durationSeconds, transcript.wordCount()};
  return entry;
}

}  // namespace quill
