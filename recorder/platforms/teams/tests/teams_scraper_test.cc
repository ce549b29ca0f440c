// The Teams in-meeting scraper over the simulated desktop: participants,
// their names, mute and speaking state, tiles, the local mute button, the
// compact window, sharing indicators and remote shared content.
#include "plenum/teams/teams_scraper.h"

#include <map>

#include "plenum/teams/localization_utils.h"
#include "plenum/teams/teams_participant_keys.h"
#include "plenum/teams/teams_participant_names.h"
#include "teams_scenes.h"
#include "toolkit_test_support.h"

namespace plenum::test {
namespace {

using namespace teams;

Json frame(double x, double y, double width, double height) {
  return {{"AXPosition", {{"x", x}, {"y", y}}}, {"AXSize", {{"width", width}, {"height", height}}}};
}

// A participant tile described by `description`, at (x, y) in a 100 x 50
// box; `speaking` adds the speaker's overlay inside it.
Json tile(const std::string& id, const std::string& description, double x, double y, bool speaking = false) {
  Json attributes = frame(x, y, 100, 50);
  attributes["AXDescription"] = description;
  std::vector<Json> children;
  if (speaking) children.push_back(classes(id + "-overlay", "AXGroup", {"vdi-frame-occlusion", "___1vvhwjq"}));
  return node(id, "AXGroup", attributes, children);
}

Json callWindow(const std::string& title, std::vector<Json> children) {
  Json attributes = frame(0, 0, 1000, 500);
  attributes["AXTitle"] = title;
  return window("call", attributes, std::move(children));
}

Json muteButton(const std::string& description) {
  return classes("occlusion", "AXGroup", {"vdi-occlusion"},
                 {node("mute", "AXButton", {{"AXDescription", description}})});
}

struct Scraper : ::testing::Test {
  Toolkit t;
  std::map<std::string, std::int64_t> table;  // the recording's id table, group "participants"
  TeamsScraper scraper{t.toolkit, [this](const std::string& group, const std::string& key) {
                         EXPECT_EQ(group, "participants");
                         return table.try_emplace(key, static_cast<std::int64_t>(table.size())).first->second;
                       }};
  LocalizationUtils& texts = scraper.texts();

  std::shared_ptr<AXUIWrapper> call() { return t.element(7, "call"); }
  void loadCall(std::vector<Json> children, const std::string& title = "Weekly | Microsoft Teams",
                std::vector<Json> more = {}) {
    more.insert(more.begin(), callWindow(title, std::move(children)));
    t.load(app(7, "Microsoft Teams", more));
  }
  std::int64_t idOf(const std::string& key) const { return table.at(key); }
};

std::string summary(const TeamsScraper::Participants& participants) {
  std::string out;
  for (const auto& [p, host] : participants) {
    out += p.name + (host ? " [me]" : "") + (p.audioOn ? "" : " muted") + (p.videoOn ? " video" : "") +
           (p.isActiveSpeaker ? " speaking" : "") + "; ";
  }
  return out;
}

TEST_F(Scraper, ParticipantsAreNamedKeyedAndPlacedFromTheirTiles) {
  loadCall({muteButton("Mute mic"),
            tile("me", "Myself video, Good network connection indicator, Doe, Sam, Your video is on, Has context menu", 0, 0),
            tile("jane", "Doe, Jane (Unverified), Muted, Context menu is available", 100, 0, /*speaking=*/true),
            tile("jane2", "Doe, Jane, Unmuted, Context menu is available", 200, 0),
            tile("host", "Host, Muted, Unmuted, Context menu is available", 300, 0),
            node("ghost", "AXGroup", {{"AXDescription", "Ghost, Context menu is available"}}),
            node("menu-me", "AXMenuItem", {{"AXDOMClassList", {"___33svdl0"}}, {"AXPosition", {{"x", 0}, {"y", 400}}},
                                          {"AXSize", {{"width", 100}, {"height", 50}}}}),
            node("menu", "AXMenuItem", {{"AXDOMClassList", {"___1504rl1"}}, {"AXPosition", {{"x", 0}, {"y", 450}}},
                                       {"AXSize", {{"width", 100}, {"height", 50}}}})});
  const auto participants = scraper.scrapeMeetingParticipants(call());
  EXPECT_EQ(summary(participants),
            "Doe, Sam [me] video; Doe, Jane muted speaking; Doe, Jane; Host; Participant video; ");
  ASSERT_EQ(participants.size(), 5u);
  // The local user's key, and two people of one name and a remote "Host" on keys of their own.
  std::set<std::int64_t> ids;
  for (const auto& [p, host] : participants) ids.insert(p.id);
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(participants[0].first.id, idOf(localUserKey()));
  EXPECT_NE(participants[3].first.id, participants[0].first.id);

  const auto& jane = participants[1].first;
  EXPECT_EQ(jane.uniqueId, "Doe, Jane");
  ASSERT_TRUE(jane.mixedRect);
  EXPECT_EQ(*jane.mixedRect, (MixedVideoRect{static_cast<std::int32_t>(jane.id), false, static_cast<float>(105.0 / 1000),
                                             static_cast<float>(5.0 / 500), static_cast<float>(90.0 / 1000),
                                             static_cast<float>(40.0 / 500), 2.0}));
  EXPECT_EQ(t.logged("TeamsScraper"),
            (std::vector<std::string>{"No frame found for participant: Ghost", "Participant Doe, Jane is active speaker"}));

  // The speaker is told when they start speaking, not on every scrape.
  scraper.scrapeMeetingParticipants(call());
  t.desktop().accessibility().remove(7, "jane-overlay");
  scraper.scrapeMeetingParticipants(call());
  auto lines = t.logged("TeamsScraper");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Participant Doe, Jane is active speaker"), 1);
}

// A picture-in-picture window's people can show up below the call window
// (their top-level element is that window); they are merged into the call
// window's, and that window tells who speaks.
TEST_F(Scraper, APictureInPictureWindowTellsWhoSpeaksAndItsPeopleAreNotCountedTwice) {
  Json pipAttributes = frame(600, 0, 300, 200);
  pipAttributes["AXSubrole"] = "AXSystemDialog";
  Json inPip = tile("pip-jane", "Doe, Jane, Context menu is available", 600, 0);
  inPip["attributes"]["AXTopLevelUIElement"] = {{"element", "pip"}};
  loadCall({tile("jane", "Doe, Jane, Context menu is available", 0, 0),
            tile("bob", "Bob, Context menu is available", 100, 0), inPip},
           "Weekly | Microsoft Teams",
           {window("pip", pipAttributes,
                   {tile("pip-bob", "Bob, Context menu is available", 600, 0),
                    node("says", "AXGroup", {{"AXDescription", "Doe, Jane is speaking"}}),
                    node("nobody", "AXGroup", {{"AXDescription", "Nobody is speaking"}})})});
  const auto participants = scraper.scrapeMeetingParticipants(call());
  EXPECT_EQ(summary(participants), "Doe, Jane speaking; Bob; ");
  EXPECT_FLOAT_EQ(participants[0].first.mixedRect->x, 0.005F) << "the call window's tile";
}

TEST_F(Scraper, TheCompactWindowShowsNoVideoAndTakesTheLocalMuteFromItsButton) {
  Json dialog = node("controls", "AXGroup", {{"AXSubrole", "AXSystemDialog"}},
                     {node("mute", "AXButton", {{"AXDescription", "Unmute mic"}})});
  loadCall({dialog, tile("me", "Myself video, Sam, Your video is on, Has context menu", 0, 0),
            tile("bob", "Bob, Unmuted, Context menu is available", 100, 0)},
           "Meeting compact view | Weekly");
  EXPECT_TRUE(scraper.isWindowCompact(call()));
  EXPECT_EQ(summary(scraper.scrapeMeetingParticipants(call())), "Sam [me] muted; Bob; ");
}

// The language is the meeting page's own.
TEST_F(Scraper, WithoutTheParticipantTextsNothingIsScraped) {
  auto page = [](const char* language) {
    return node("page", "AXWebArea", {{"AXLanguage", language}}, {tile("bob", "Bob, Context menu is available", 0, 0)});
  };
  loadCall({page("en-GB")});
  EXPECT_EQ(summary(scraper.scrapeMeetingParticipants(call())), "Bob; ");
  loadCall({page("fr-FR")});  // this table lacks the "Myself video" text
  EXPECT_TRUE(scraper.scrapeMeetingParticipants(call()).empty());
  EXPECT_EQ(texts.teamsLocale(), "fr-FR");
  EXPECT_EQ(t.logged("TeamsScraper"), std::vector<std::string>{"Couldn't find participant elements!"});
}

TEST_F(Scraper, TheLocalMuteStateIsWhatTheMicrophoneButtonOffers) {
  struct Case {
    const char* locale;
    const char* button;  // nullptr: none
    bool muted;
  };
  const Case cases[] = {{"en-us", "Mute mic", false},
                        {"en-us", "Unmute mic", true},
                        {"en-us", nullptr, false},
                        {"de-de", "Mikrofon wieder aktivieren", true},
                        {"de-de", "Mikrofon stummschalten", false},
                        {"pt-br", "Desativar mudo\u00a0do microfone", true},
                        {"ja-jp", "マイクのミュート", false}};
  for (const auto& c : cases) {
    loadCall(c.button ? std::vector<Json>{muteButton(c.button)} : std::vector<Json>{});
    texts.setTeamsLocale(c.locale);
    EXPECT_EQ(scraper.isCurrentUserMuted(call()), c.muted) << c.locale << " " << (c.button ? c.button : "-");
  }
}

TEST_F(Scraper, RemoteSharedContentIsPlacedAndASecondOneIsReported) {
  loadCall({node("share", "AXGroup", [] {
              Json a = frame(100, 50, 500, 250);
              a["AXDescription"] = "Content shared by Jane";
              return a;
            }())});
  auto rect = scraper.getRemoteScreenShareRect(call());
  ASSERT_TRUE(rect);
  EXPECT_EQ(*rect, (MixedVideoRect{0, true, 0.1F, 0.1F, 0.5F, 0.5F, 2.0}));
  EXPECT_TRUE(t.logged("TeamsScraper").empty());

  loadCall({classes("first", "AXGroup", {"___mc7b460"}, {}, frame(0, 0, 100, 100)),
            node("second", "AXGroup", {{"AXDescription", "Content shared by Bob"}})});
  rect = scraper.getRemoteScreenShareRect(call());
  ASSERT_TRUE(rect);
  EXPECT_FLOAT_EQ(rect->width, 0.1F);
  EXPECT_EQ(t.logged("TeamsScraper"),
            std::vector<std::string>{"Found 2 remote screen sharing elements, expected at most 1"});

  loadCall({});
  EXPECT_FALSE(scraper.getRemoteScreenShareRect(call()));
}

TEST_F(Scraper, SharingIndicatorsAndTheShareButton) {
  loadCall({node("share-button", "AXButton", {{"AXTitle", "Share content (Ctrl+Shift+E)"}})},
           "Weekly | Microsoft Teams", {window("indicator", {{"AXTitle", "Sharing Indicator"}})});
  t.load(app(8, "Microsoft Teams ModuleHost", {window("hosted", {{"AXTitle", "Sharing Indicator"}})}));
  t.launchProcess(8, "Microsoft Teams ModuleHost");
  EXPECT_TRUE(scraper.isShareContentButtonScrapable(call()));
  EXPECT_TRUE(scraper.isScreensharingLocally(t.app(7), false));
  EXPECT_EQ(scraper.getFullScreenShareWindows(t.app(7), false).size(), 1u);
  EXPECT_EQ(scraper.getFullScreenShareWindows(t.app(7), true).size(), 2u);

  loadCall({});
  EXPECT_FALSE(scraper.isShareContentButtonScrapable(call()));
  EXPECT_FALSE(scraper.isScreensharingLocally(t.app(7), false));
  EXPECT_TRUE(scraper.isScreensharingLocally(t.app(7), true));
}

TEST(TeamsParticipantNames, NamesAreWhatRemainsWithoutTheKnownParts) {
  Toolkit t;
  PlenumLogger logger{t.log, std::string(kPlenumSubsystem), "LocalizationUtils"};
  LocalizationUtils texts{logger};
  const TeamsParticipantNames names(texts);
  const std::pair<const char*, const char*> remote[] = {
      {"Doe, John, Muted, Context menu is available", "Doe, John"},
      {"Doe, Jane, Muted, Context menu is available", "Doe, Jane"},
      {"Jane Doe (Unverified), Muted, Context menu is available", "Jane Doe"},
      {"Bob (External) unverified", "Bob"},
      {"  Ann  ", "Ann"},
      {"Muted, Context menu is available", "Participant"},
  };
  for (const auto& [description, name] : remote) EXPECT_EQ(names.remoteName(description), name) << description;
  const std::pair<const char*, const char*> local[] = {
      {"Myself video", "Host"},
      {"Myself video, Good network connection indicator, Sam Local, Has context menu", "Sam Local"},
      {"Myself video, Doe, Sam, Has context menu", "Doe, Sam"},
      {"Myself video, , Has context menu", "Host"},
      {"Myself video, Poor network connection indicator", "Host"},
  };
  for (const auto& [description, name] : local) EXPECT_EQ(names.localName(description), name) << description;
}

}  // namespace
}  // namespace plenum::test
