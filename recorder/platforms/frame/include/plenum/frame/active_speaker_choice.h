#pragma once
// The active speaker of one scrape of a meeting's roster, chosen from the
// participants the meeting application shows speaking, and what of it is
// new to the core:
//
//   - one participant speaking is the speaker; none is no speaker; several
//     are the unknown speaker (KestrelMeetingRecorder::UNKNOWN_ACTIVE_SPEAKER_ID)
//     when the recording asks for it, else the best guess from the speaker
//     and the set of speakers chosen before (the first newcomer, else the
//     last speaker while still speaking, else the lowest id);
//   - the speaker and the set are each new when they differ from those of
//     the scrape before, which the recorder keeps and these functions update.
//
// Pure functions over the recorder's own memory; not thread-safe by
// themselves (each recorder runs them on its strand).

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "plenum/core/meeting.h"

namespace plenum {

// The best guess among several speakers, from the speaker and set reported before.
using SpeakerGuess = std::function<std::optional<std::int64_t>(
    const std::set<std::int64_t>& speaking, std::optional<std::int64_t> lastSpeaker,
    const std::set<std::int64_t>& lastSpeaking)>;

struct ActiveSpeakerChange {
  // The speaker chosen (none: nobody speaks, or forgotten).
  std::optional<std::int64_t> speaker;
  // The speaker, and the set of speakers, differ from the last ones.
  bool speakerChanged = false;
  bool speakingChanged = false;
};

// The ids of the participants shown speaking.
std::set<std::int64_t> speakingIds(const std::vector<MeetingParticipant>& participants);

// Chooses the speaker among `speaking` and makes it and the set the last
// ones. `guess` unset: KestrelMeetingRecorder::pickBestGuessSpeaker.
ActiveSpeakerChange chooseActiveSpeaker(const std::set<std::int64_t>& speaking, bool unknownWhenSeveral,
                                        std::optional<std::int64_t>& lastSpeaker,
                                        std::set<std::int64_t>& lastSpeaking, const SpeakerGuess& guess = {});

// Forgets the last speaker and set (a roster too small to tell speakers
// apart); each counts as changed when there was one.
ActiveSpeakerChange forgetActiveSpeaker(std::optional<std::int64_t>& lastSpeaker,
                                        std::set<std::int64_t>& lastSpeaking);

}  // namespace plenum
