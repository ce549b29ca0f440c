#pragma once
// The kept meeting of a finished transcript: the body posted to the product
// server and the short record the history shows once it is saved.

#include <optional>
#include <string>

#include "base/clock.h"
#include "quill/meetings/meeting_transcript.h"
#include "quill/meetings/pending_meetings.h"
#include "quill/meetings/plenum_window.h"

namespace quill {

// The meeting recorded in `window` (its title, platform, address) whose
// transcript ended at `endedAt`, for `accountId`. Its name is left empty.
PendingMeetings::Entry meetingEntry(const PlenumWindow& window, const MeetingTranscript& transcript,
                                    const std::optional<std::string>& recordingId,
                                    const std::optional<std::string>& accountId, base::SystemTime endedAt);

}  // namespace quill
