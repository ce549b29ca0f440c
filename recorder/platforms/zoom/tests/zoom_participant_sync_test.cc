// The decisions of the Zoom participant and active-speaker sync from
// scanned windows: who the local user is, which tiles and shares go out,
// the speaker-detection mode and speaker, the host announcements, and
// participants whose ids do not fit in 32 bits.

#include "plenum/zoom/zoom_participant_sync.h"

#include <gtest/gtest.h>

#include <map>

#include "plenum/core/kestrel_meeting_recorder.h"

namespace plenum {
namespace {

MeetingParticipant person(std::int64_t id, std::string name, bool speaking = false,
                          std::optional<MixedVideoRect> tile = std::nullopt) {
  MeetingParticipant p;
  p.id = id;
  p.uniqueId = name;
  p.name = std::move(name);
  p.videoOn = tile.has_value();
  p.audioOn = true;
  p.isActiveSpeaker = speaking;
  p.mixedRect = tile;
  return p;
}

// A speaker change told, with no speaker.
const std::optional<std::optional<std::int64_t>> kToldNone{std::in_place, std::nullopt};

MixedVideoRect tile(std::int32_t id, double y = 0, double height = 0.5) { return {id, false, 0, y, 0.5, height, 1.5}; }

class ZoomParticipantSyncTest : public ::testing::Test {
 protected:
  ZoomSyncPlan run(std::vector<MeetingParticipant> participants, std::optional<std::string> localName = "Me",
                   ZoomSyncFlags flags = {}) {
    ZoomSyncInput input;
    input.windows.push_back({std::move(participants), false, std::nullopt, true, std::nullopt, false});
    input.localName = std::move(localName);
    input.unmuted = true;
    return sync_.run(input, flags);
  }
  std::vector<std::string> names(const ZoomSyncPlan& plan) const {
    std::vector<std::string> result;
    for (const auto& [p, local] : plan.participants) result.push_back(p.name + (local ? "*" : ""));
    return result;
  }

  std::map<std::string, std::int64_t> ids_;
  ZoomParticipantSync sync_{[this](const std::string&, const std::string& text) {
                              return ids_.emplace(text, 100 + static_cast<std::int64_t>(ids_.size())).first->second;
                            },
                            [](const std::set<std::int64_t>& from, auto, const auto&) {
                              return std::optional<std::int64_t>(*from.rbegin());
                            }};
};

TEST_F(ZoomParticipantSyncTest, TheLocalUserIsMatchedByTrimmedNameOrByTheOnlyContinuationOrAdded) {
  struct Case {
    std::string localName;
    std::vector<std::string> names;
    std::vector<std::string> expected;  // "*" marks the local user
  };
  const Case cases[] = {
      {" Ann\t", {"Bob", "Ann "}, {"Bob", "Ann *"}},
      {"Ann", {"Ann (Host)", "Bob"}, {"Ann (Host)*", "Bob"}},
      {"Ann", {"Ann (Host)", "Ann - phone"}, {"Ann (Host)", "Ann - phone", "Ann*"}},  // two continuations: none
      {"Ann", {"Annabel", "Bob"}, {"Annabel", "Bob", "Ann*"}},
      {"  ", {"Bob"}, {"Bob"}},  // an empty name matches nobody
      {"Ann", {}, {}},           // no participants: unidentified
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.localName + " among " + std::to_string(c.names.size()));
    ZoomParticipantSync sync([](const std::string&, const std::string&) { return 7; }, {});
    ZoomSyncInput input;
    ZoomWindowScan window;
    for (std::size_t i = 0; i < c.names.size(); ++i) window.participants.push_back(person(static_cast<int>(i) + 1, c.names[i]));
    input.windows = {window};
    input.localName = c.localName;
    EXPECT_EQ(names(sync.run(input, {})), c.expected);
  }
}

TEST_F(ZoomParticipantSyncTest, SpeakerModeAndSpeakerFollowTheNumberOfParticipantsAndWhoSpeaks) {
  // The local user and one guest: detection on, no speaker, both names told.
  auto plan = run({person(1, "Me"), person(2, "Guest", true)});
  EXPECT_EQ(plan.mode, ActiveSpeakerDetectionMode::enabled);
  EXPECT_EQ(plan.speaker, kToldNone);
  EXPECT_EQ(plan.guestName, "Guest");
  ASSERT_TRUE(plan.localUser);
  EXPECT_EQ(plan.localUser->name, "Me");

  // Three, none speaking, the local user seen: detection off and "no
  // speaker" told on every run.
  for (int i = 0; i < 2; ++i) {
    plan = run({person(1, "Me"), person(2, "A"), person(3, "B")});
    EXPECT_EQ(plan.mode, ActiveSpeakerDetectionMode::disabled);
    EXPECT_EQ(plan.speaker, kToldNone);
    EXPECT_FALSE(plan.guestName);
  }
  // The first speaker in list order.
  plan = run({person(1, "Me"), person(2, "A", true), person(3, "B", true)});
  EXPECT_EQ(plan.speaker, std::optional<std::optional<std::int64_t>>(2));

  // Three, none speaking, the local user not among them: a synthetic one is
  // added and only the host's speech is detected.
  plan = run({person(1, "A"), person(2, "B"), person(3, "C")});
  EXPECT_EQ(names(plan), (std::vector<std::string>{"A", "B", "C", "Me*"}));
  EXPECT_EQ(plan.mode, ActiveSpeakerDetectionMode::enabledHostOnly);
  EXPECT_TRUE(plan.resetSpeakerDedupe);
  EXPECT_FALSE(plan.speaker);
}

TEST_F(ZoomParticipantSyncTest, WithDiarizationSpeakerSetsAreToldOnChangeAndSeveralSpeakersAreUnknown) {
  const ZoomSyncFlags unknown{true, false, false, true};
  auto plan = run({person(1, "Me"), person(2, "A", true), person(3, "B", true)}, "Me", unknown);
  EXPECT_EQ(plan.speakerSet, (std::set<std::int64_t>{2, 3}));
  EXPECT_EQ(plan.speaker, std::optional<std::optional<std::int64_t>>(KestrelMeetingRecorder::UNKNOWN_ACTIVE_SPEAKER_ID));
  plan = run({person(1, "Me"), person(2, "A", true), person(3, "B", true)}, "Me", unknown);
  EXPECT_FALSE(plan.speakerSet) << "the same set is not told again";
  EXPECT_FALSE(plan.speaker) << "nor the same speaker";

  const ZoomSyncFlags guess{true, false, false, false};
  plan = run({person(1, "Me"), person(2, "A", true), person(3, "B", true)}, "Me", guess);
  EXPECT_EQ(plan.speaker, std::optional<std::optional<std::int64_t>>(3)) << "the best guess";
  plan = run({person(1, "Me"), person(2, "A")}, "Me", guess);
  EXPECT_EQ(plan.speakerSet, std::set<std::int64_t>()) << "falling below three clears the set";
}

TEST_F(ZoomParticipantSyncTest, TilesAreCutAtTheToolbarAndSentWithTheShareFirst) {
  ZoomSyncInput input;
  ZoomWindowScan main;
  main.participants = {person(1, "Me", false, tile(1, 0.6, 0.35)), person(2, "A", false, tile(2, 0.1, 0.3))};
  main.participants.push_back(person(3, "B"));  // video off: no tile
  main.toolbarTop = 0.9;
  main.captured = true;
  ZoomWindowScan floating;
  floating.participants = {person(4, "C", false, tile(4))};
  floating.share = MixedVideoRect{0, true, 0, 0, 1, 0.8, 1.6};
  input.windows = {main, floating};
  input.localName = "Me";
  auto plan = sync_.run(input, {});
  ASSERT_TRUE(plan.rects);
  ASSERT_EQ(plan.rects->size(), 3u) << "the floating window is not captured here";
  EXPECT_TRUE((*plan.rects)[0].screen);
  EXPECT_EQ((*plan.rects)[1].id, 2);
  EXPECT_EQ((*plan.rects)[2].id, 1);
  EXPECT_DOUBLE_EQ((*plan.rects)[2].height, 0.3) << "0.6 to 0.95, cut at 0.9";
  EXPECT_TRUE(plan.screensharingRemotely);
  EXPECT_FALSE(plan.dedicatedShareWindow);
  EXPECT_TRUE(plan.farStreamActive);

  // The share in the main window beside a floating one has a window of its own.
  input.windows[1].share.reset();
  input.windows[0].share = MixedVideoRect{0, true, 0, 0, 1, 0.8, 1.6};
  input.windows[0].mainBesideOthers = true;
  plan = sync_.run(input, {});
  EXPECT_EQ(plan.dedicatedShareWindow, 0u);
  EXPECT_EQ(plan.rects->size(), 2u) << "no screen rectangle";

  // Audio-only: no tiles, nobody's video on, and a silent output mutes the far stream.
  input.audioOnly = true;
  input.outputSilent = true;
  plan = sync_.run(input, {});
  EXPECT_FALSE(plan.rects);
  for (const auto& [p, local] : plan.participants) EXPECT_FALSE(p.videoOn) << p.name;
  EXPECT_FALSE(plan.farStreamActive);
}

TEST_F(ZoomParticipantSyncTest, TheHostIsAnnouncedOncePerChangeAndThePreviousOneWithdrawn) {
  const ZoomSyncFlags multichannel{false, false, true, false};
  auto plan = run({person(1, "Me"), person(2, "A")}, "Me", multichannel);
  EXPECT_EQ(plan.hostUpdates, (std::vector<ZoomHostUpdate>{{1, "Me", true}}));
  EXPECT_TRUE(run({person(1, "Me"), person(2, "A")}, "Me", multichannel).hostUpdates.empty());
  plan = run({person(1, "Me"), person(2, "A")}, "A", multichannel);
  EXPECT_EQ(plan.hostUpdates, (std::vector<ZoomHostUpdate>{{1, "Me", false}, {2, "A", true}}));
  EXPECT_TRUE(run({person(1, "Me"), person(2, "A")}, "Me", {}).hostUpdates.empty()) << "not without diarization";
}

TEST_F(ZoomParticipantSyncTest, ParticipantsWhoseIdsDoNotFitIn32BitsAreDroppedNotMerged) {
  // 2^32 + 1 would truncate to 1, the local user's id.
  auto plan = run({person(1, "Me"), person((std::int64_t{1} << 32) + 1, "Far", true, tile(1)), person(2, "A")});
  EXPECT_EQ(names(plan), (std::vector<std::string>{"Me*", "A"}));
  EXPECT_EQ(plan.dropped, 1u);
  ASSERT_TRUE(plan.rects);
  EXPECT_TRUE(plan.rects->empty()) << "the dropped participant's tile goes too";
}

}  // namespace
}  // namespace plenum
