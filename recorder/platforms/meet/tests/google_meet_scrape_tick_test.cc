// What a Meet scrape tick reports from the windows' rosters: participants and
// the local one, tiles, speaker names, the roster line, the detection mode,
// the active speaker and its set, the host announcement and the far stream,
// each repeat suppressed across ticks.

#include "plenum/meet/google_meet_scrape_tick.h"

#include <gtest/gtest.h>

#include "plenum/core/kestrel_meeting_recorder.h"

namespace plenum {
namespace {

using Mode = ActiveSpeakerDetectionMode;
using Ids = std::set<std::int64_t>;

MeetingParticipant person(std::int64_t id, const std::string& name, bool speaking = false, double width = 0.25) {
  MeetingParticipant p;
  p.id = id;
  p.uniqueId = name;
  p.name = name;
  p.videoOn = true;
  p.audioOn = true;
  p.isActiveSpeaker = speaking;
  p.mixedRect = MixedVideoRect{static_cast<std::int32_t>(id), false, 0, 0, width, 0.25, 2.0};
  return p;
}

GoogleMeetWindowScrape window(std::vector<MeetingParticipant> people, std::optional<std::int64_t> collapsed = 0,
                              bool popout = false) {
  GoogleMeetWindowScrape scrape;
  scrape.roster = {std::move(people), collapsed};
  scrape.popout = popout;
  return scrape;
}

std::vector<bool> hostFlags(const GoogleMeetScrapeTickActions& actions) {
  std::vector<bool> flags;
  for (const auto& [participant, isHost] : actions.participants) flags.push_back(isHost);
  return flags;
}

TEST(GoogleMeetScrapeTick, RosterSizesDecideSpeakerNamesModeAndTheRosterLine) {
  struct Case {
    const char* name;
    std::vector<GoogleMeetWindowScrape> windows;
    std::optional<std::string> localName;
    DiarizationFlags flags;
    std::vector<bool> hosts;
    std::optional<std::string> guest;
    bool resetGuest;
    Mode mode;
    std::string line;
    bool warn;
  };
  const Case cases[] = {
      {"one tile and three collapsed", {window({person(1, "Ann")}, 3)}, std::nullopt, {}, {true}, std::nullopt,
       true, Mode::enabled, "Roster size: visible=1 collapsed=3 total=4 vad=true (lone tile)", false},
      {"two, the local one known", {window({person(1, "Ann"), person(2, "Bob")})}, "Bob", {}, {false, true}, "Ann",
       false, Mode::enabled, "Roster size: visible=2 collapsed=0 total=2 vad=true", false},
      {"two, no local name", {window({person(1, "Ann"), person(2, "Bob")})}, std::nullopt, {}, {false, false},
       std::nullopt, false, Mode::enabled, "Roster size: visible=2 collapsed=0 total=2 vad=true", false},
      {"three", {window({person(1, "Ann"), person(2, "Bob"), person(3, "Cy")})}, "Cy", {}, {false, false, true},
       std::nullopt, true, Mode::disabled, "Roster size: visible=3 collapsed=0 total=3 vad=false", false},
      {"three under V2", {window({person(1, "Ann"), person(2, "Bob"), person(3, "Cy")})}, std::nullopt, {.v2 = true},
       {false, false, false}, std::nullopt, true, Mode::enabledHostOnly,
       "Roster size: visible=3 collapsed=0 total=3 vad=false", false},
      {"a pop-out without a count", {window({person(1, "Ann"), person(2, "Bob")}, std::nullopt, true)}, "Ann", {},
       {true, false}, std::nullopt, false, Mode::enabled,
       "Roster size: visible=2 collapsed=probe-failed total=2 vad=true", true},
      {"no windows", {}, std::nullopt, {}, {}, std::nullopt, false, Mode::enabled,
       "Roster size: visible=0 collapsed=0 total=0 vad=true", false},
  };
  for (const auto& c : cases) {
    GoogleMeetScrapeTickState state;
    GoogleMeetScrapeTickInput input{c.windows, c.localName, std::nullopt};
    input.diarization = c.flags;
    const auto actions = decideScrapeTick(input, state);
    EXPECT_EQ(hostFlags(actions), c.hosts) << c.name;
    EXPECT_EQ(actions.guestSpeakerName, c.guest) << c.name;
    EXPECT_EQ(actions.resetGuestSpeakerName, c.resetGuest) << c.name;
    EXPECT_EQ(actions.hostSpeakerName, c.localName) << c.name;
    EXPECT_EQ(actions.mode, c.mode) << c.name;
    EXPECT_EQ(actions.rosterLine, (GoogleMeetScrapeTickActions::LogLine{c.warn, c.line})) << c.name;
    EXPECT_TRUE(actions.farStreamActive) << c.name;
    if (c.localName && !actions.participants.empty()) {
      ASSERT_TRUE(state.localUser) << c.name;
      EXPECT_EQ(state.localUser->name, *c.localName) << c.name;
    }
    // The same roster again writes no line; the mode is sent again.
    const auto again = decideScrapeTick(input, state);
    EXPECT_EQ(again.rosterLine, std::nullopt) << c.name;
    EXPECT_EQ(again.mode, c.mode) << c.name;
  }
}

TEST(GoogleMeetScrapeTick, TilesAreMergedByIdSharesFirstAndAudioOnlySendsNone) {
  GoogleMeetScrapeTickState state;
  GoogleMeetWindowScrape first = window({person(1, "Ann", false, 0.2), person(2, "Bob")});
  GoogleMeetWindowScrape second = window({person(1, "Ann", false, 0.5)});
  second.remoteShare = MixedVideoRect{0, true, 0, 0, 0.5, 0.5, 2.0};
  GoogleMeetScrapeTickInput input{{first, second}, std::nullopt, std::nullopt};
  auto actions = decideScrapeTick(input, state);
  ASSERT_TRUE(actions.rects);
  ASSERT_EQ(actions.rects->size(), 3u);
  EXPECT_TRUE((*actions.rects)[0].screen);
  EXPECT_EQ((*actions.rects)[1].id, 2);
  EXPECT_EQ((*actions.rects)[2].id, 1);
  EXPECT_DOUBLE_EQ((*actions.rects)[2].width, 0.5);  // the larger of Ann's two tiles
  EXPECT_TRUE(state.screensharingRemotely);

  // While the local user shares, no remote share is counted.
  input.screensharingLocally = true;
  actions = decideScrapeTick(input, state);
  EXPECT_FALSE(state.screensharingRemotely);
  EXPECT_EQ(actions.rects->size(), 2u);

  // Audio-only: no tiles, no video, and a silent output silences the far stream.
  input.audioOnly = true;
  input.systemOutputSilent = true;
  actions = decideScrapeTick(input, state);
  EXPECT_EQ(actions.rects, std::nullopt);
  for (const auto& [participant, isHost] : actions.participants) EXPECT_FALSE(participant.videoOn);
  EXPECT_FALSE(actions.farStreamActive);
}

TEST(GoogleMeetScrapeTick, ActiveSpeakersUnderTheSetLogicAreReportedOnceEach) {
  GoogleMeetScrapeTickState state;
  GoogleMeetScrapeTickInput input{{window({person(1, "Ann", true), person(2, "Bob", true), person(3, "Cy")})},
                                  std::nullopt, std::nullopt};
  input.diarization.v2 = true;
  const auto pick = KestrelMeetingRecorder::pickBestGuessSpeaker(Ids{1, 2}, std::nullopt, Ids{});
  auto actions = decideScrapeTick(input, state);
  EXPECT_EQ(actions.activeSpeaker, std::optional<std::optional<std::int64_t>>(pick));
  EXPECT_EQ(actions.activeSpeakerSet, Ids({1, 2}));
  actions = decideScrapeTick(input, state);
  EXPECT_EQ(actions.activeSpeaker, std::nullopt);
  EXPECT_EQ(actions.activeSpeakerSet, std::nullopt);

  // With unknown speakers allowed, several at once are the unknown speaker.
  input.diarization.unknown = true;
  actions = decideScrapeTick(input, state);
  EXPECT_EQ(actions.activeSpeaker,
            std::optional<std::optional<std::int64_t>>(KestrelMeetingRecorder::UNKNOWN_ACTIVE_SPEAKER_ID));

  // Two participants under V2: the core detects; the set is emptied once.
  input.windows = {window({person(1, "Ann", true), person(2, "Bob")})};
  actions = decideScrapeTick(input, state);
  EXPECT_EQ(actions.mode, Mode::enabled);
  EXPECT_EQ(actions.activeSpeaker, std::make_optional(std::optional<std::int64_t>()));
  EXPECT_EQ(actions.activeSpeakerSet, Ids{});
  actions = decideScrapeTick(input, state);
  EXPECT_EQ(actions.activeSpeakerSet, std::nullopt);

  // Without diarization, three or more: the first speaker every tick.
  GoogleMeetScrapeTickState plain;
  GoogleMeetScrapeTickInput three{{window({person(1, "Ann"), person(2, "Bob", true), person(3, "Cy", true)})},
                                  std::nullopt, std::nullopt};
  EXPECT_EQ(decideScrapeTick(three, plain).activeSpeaker, std::optional<std::optional<std::int64_t>>(2));
  EXPECT_EQ(decideScrapeTick(three, plain).activeSpeaker, std::optional<std::optional<std::int64_t>>(2));
}

TEST(GoogleMeetScrapeTick, HostAnnouncementAndFarStream) {
  GoogleMeetScrapeTickState state;
  GoogleMeetScrapeTickInput input{{window({person(1, "Ann", true), person(2, "Bob")})}, "Ann", 1};
  input.diarization.cascade = true;
  using Update = GoogleMeetScrapeTickActions::ParticipantUpdate;
  auto actions = decideScrapeTick(input, state);
  EXPECT_EQ(actions.hostUpdates, (std::vector<Update>{{1, "Ann", true}}));
  EXPECT_FALSE(actions.farStreamActive);  // the host speaks
  actions = decideScrapeTick(input, state);
  EXPECT_TRUE(actions.hostUpdates.empty());

  input.localName = "Bob";
  actions = decideScrapeTick(input, state);
  EXPECT_EQ(actions.hostUpdates, (std::vector<Update>{{1, "Ann", false}, {2, "Bob", true}}));

  input.hostId = 2;
  EXPECT_TRUE(decideScrapeTick(input, state).farStreamActive);  // someone else speaks
  input.hostId.reset();
  EXPECT_TRUE(decideScrapeTick(input, state).farStreamActive);
}

}  // namespace
}  // namespace plenum
