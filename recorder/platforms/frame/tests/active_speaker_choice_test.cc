// The active speaker chosen scrape after scrape: one, none, several (the
// unknown speaker or the best guess), what counts as a change, and the
// forgetting of a roster too small to tell speakers apart.

#include <gtest/gtest.h>

#include "plenum/core/kestrel_meeting_recorder.h"
#include "plenum/frame/active_speaker_choice.h"

namespace plenum {
namespace {

using Ids = std::set<std::int64_t>;
constexpr std::int64_t kUnknown = KestrelMeetingRecorder::UNKNOWN_ACTIVE_SPEAKER_ID;

TEST(ActiveSpeakerChoice, EachScrapeChoosesTheSpeakerAndTellsWhatChanged) {
  struct Step {
    Ids speaking;
    bool unknownWhenSeveral;
    std::optional<std::int64_t> speaker;
    bool speakerChanged;
    bool speakingChanged;
  };
  const Step steps[] = {
      {{7}, false, 7, true, true},
      {{7}, false, 7, false, false},
      // Several: a newcomer is the best guess; while the same ones speak the
      // last speaker stays.
      {{7, 9}, false, 9, true, true},
      {{7, 9}, false, 9, false, false},
      {{5, 6, 8}, false, 5, true, true},
      // No newcomer and the last speaker silent: the lowest id.
      {{6, 8}, false, 6, true, true},
      {{6, 8}, true, kUnknown, true, false},
      {{}, true, std::nullopt, true, true},
      {{}, false, std::nullopt, false, false},
  };
  std::optional<std::int64_t> lastSpeaker;
  Ids lastSpeaking;
  int index = 0;
  for (const auto& step : steps) {
    const auto change = chooseActiveSpeaker(step.speaking, step.unknownWhenSeveral, lastSpeaker, lastSpeaking);
    EXPECT_EQ(change.speaker, step.speaker) << index;
    EXPECT_EQ(change.speakerChanged, step.speakerChanged) << index;
    EXPECT_EQ(change.speakingChanged, step.speakingChanged) << index;
    EXPECT_EQ(lastSpeaker, step.speaker) << index;
    EXPECT_EQ(lastSpeaking, step.speaking) << index;
    ++index;
  }
}

TEST(ActiveSpeakerChoice, ARecordersOwnGuessAndForgettingTheSpeaker) {
  std::optional<std::int64_t> lastSpeaker = 4;
  Ids lastSpeaking{4};
  Ids guessedFrom;
  const SpeakerGuess highest = [&](const Ids& speaking, std::optional<std::int64_t> last, const Ids& previous) {
    EXPECT_EQ(last, 4);
    EXPECT_EQ(previous, Ids{4});
    guessedFrom = speaking;
    return std::optional<std::int64_t>(*speaking.rbegin());
  };
  EXPECT_EQ(chooseActiveSpeaker({1, 4, 8}, false, lastSpeaker, lastSpeaking, highest).speaker, 8);
  EXPECT_EQ(guessedFrom, (Ids{1, 4, 8}));

  auto forgotten = forgetActiveSpeaker(lastSpeaker, lastSpeaking);
  EXPECT_EQ(forgotten.speaker, std::nullopt);
  EXPECT_TRUE(forgotten.speakerChanged);
  EXPECT_TRUE(forgotten.speakingChanged);
  EXPECT_EQ(lastSpeaker, std::nullopt);
  EXPECT_TRUE(lastSpeaking.empty());
  forgotten = forgetActiveSpeaker(lastSpeaker, lastSpeaking);
  EXPECT_FALSE(forgotten.speakerChanged);
  EXPECT_FALSE(forgotten.speakingChanged);

  std::vector<MeetingParticipant> participants(3);
  for (std::size_t i = 0; i < participants.size(); ++i) participants[i].id = static_cast<std::int64_t>(10 + i);
  participants[0].isActiveSpeaker = participants[2].isActiveSpeaker = true;
  EXPECT_EQ(speakingIds(participants), (Ids{10, 12}));
}

}  // namespace
}  // namespace plenum
