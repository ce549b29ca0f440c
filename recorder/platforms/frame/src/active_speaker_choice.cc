#include "plenum/frame/active_speaker_choice.h"

#include "plenum/core/kestrel_meeting_recorder.h"

namespace plenum {

std::set<std::int64_t> speakingIds(const std::vector<MeetingParticipant>& participants) {
  std::set<std::int64_t> ids;
  for (const auto& participant : participants) {
    if (participant.isActiveSpeaker) ids.insert(participant.id);
  }
  return ids;
}

ActiveSpeakerChange chooseActiveSpeaker(const std::set<std::int64_t>& speaking, bool unknownWhenSeveral,
                                        std::optional<std::int64_t>& lastSpeaker,
                                        std::set<std::int64_t>& lastSpeaking, const SpeakerGuess& guess) {
  ActiveSpeakerChange change;
  if (speaking.size() == 1) {
    change.speaker = *speaking.begin();
  } else if (speaking.size() > 1 && unknownWhenSeveral) {
    change.speaker = KestrelMeetingRecorder::UNKNOWN_ACTIVE_SPEAKER_ID;
  } else if (speaking.size() > 1) {
    change.speaker = guess ? guess(speaking, lastSpeaker, lastSpeaking)
                           : KestrelMeetingRecorder::pickBestGuessSpeaker(speaking, lastSpeaker, lastSpeaking);
  }
  change.speakerChanged = change.speaker != lastSpeaker;
  change.speakingChanged = speaking != lastSpeaking;
  lastSpeaker = change.speaker;
  lastSpeaking = speaking;
  return change;
}

ActiveSpeakerChange forgetActiveSpeaker(std::optional<std::int64_t>& lastSpeaker,
                                        std::set<std::int64_t>& lastSpeaking) {
  ActiveSpeakerChange change;
  change.speakerChanged = lastSpeaker.has_value();
  change.speakingChanged = !lastSpeaking.empty();
  lastSpeaker.reset();
  lastSpeaking.clear();
  return change;
}

}  // namespace plenum
