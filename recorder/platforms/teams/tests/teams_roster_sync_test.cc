// The participant, tile and speaker sync of a Teams recording against the
// stand-in core library: who is reported (once each, the local user kept
// apart from everyone else), and which speaker changes reach the core with
// and without diarization.
#include "plenum/teams/teams_roster_sync.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "frame_test_support.h"
#include "kestrel_test_support.h"
#include "plenum/core/kestrel_bridge.h"
#include "plenum/core/kestrel_meeting_recorder.h"
#include "plenum/frame/recording_session.h"
#include "teams_scrapes_fake.h"
#include "toolkit_test_support.h"

namespace plenum {
namespace {

constexpr const char* kWindows = R"({"applications": [{"pid": 7, "name": "chromium"}],
  "accessibility": {"applications": [{"pid": 7, "children": [
    {"id": "w1", "role": "AXWindow", "windowId": 31},
    {"id": "w2", "role": "AXWindow", "windowId": 32}]}]}})";

class TeamsRosterSyncTest : public ::testing::Test {
 protected:
  TeamsRosterSyncTest() {
    ::unsetenv("BOT_FEATURE_FLAGS");
    toolkit_.load(kWindows);
    w1_ = toolkit_.element(7, "w1");
    w2_ = toolkit_.element(7, "w2");
    MeetingFields fields;
    fields.meetingId = "MEETING-1";
    fields.platform = "teams-web";
    session_ = RecordingSession::create(
        scene_.recorderEnvironment(),
        {std::make_shared<Meeting>(fields), PlenumDesktopSdkConfig{}, "token", {}, "microsoft_teams", std::nullopt,
         "teams-meeting-recorder", scene_.logger("TeamsMeetingRecorder"), {}, {}});
    scrapes_.setIds([recorder = &session_->recorder()](const std::string& group, const std::string& key) {
      return recorder->getIdForString(group, key);
    });
  }
  ~TeamsRosterSyncTest() override {
    ::unsetenv("BOT_FEATURE_FLAGS");
    session_->abandon();
    session_.reset();
  }

  void sync(const TeamsCallScrapes::Elements& windows) {
    roster_.sync(windows, scrapes_, session_->recorder(), session_->bridge(), false);
  }
  void show(const std::shared_ptr<AXUIWrapper>& window, std::vector<test::Shown> roster) {
    scrapes_.windows[window->element()].roster = std::move(roster);
  }
  std::int64_t id(const std::string& key) { return session_->recorder().getIdForString("participants", key); }
  std::vector<std::string> reported(const std::vector<std::string>& prefixes) { return script_.only(prefixes); }

  test::KestrelScript script_;
  test::FrameScene scene_;
  test::Toolkit toolkit_;
  std::shared_ptr<AXUIWrapper> w1_, w2_;
  std::shared_ptr<RecordingSession> session_;
  test::ScriptedScrapes scrapes_;
  TeamsRosterSync roster_{scene_.logger("TeamsMeetingRecorder"), nullptr};
};

TEST_F(TeamsRosterSyncTest, EveryPersonIsReportedOnceAndTheLocalUserStaysApart) {
  show(w1_, {{"Pat Lee", true}, {"Host"}, {"Sam Roe"}, {"Sam Roe"}});
  show(w2_, {{"Sam Roe", false, false, false}, {"Kim Ode"}});
  sync({w1_, w2_});
  const auto participants = session_->meeting()->participants();
  ASSERT_EQ(participants.size(), 5u);
  // The same Sam seen in the second window keeps the first window's data.
  EXPECT_TRUE(participants.at(id(remoteKeys({"Sam Roe"})[0])).audioOn);
  EXPECT_EQ(reported({"participant "}).size(), 5u);
  EXPECT_EQ(participants.at(id(localUserKey())).name, "Pat Lee");
  EXPECT_EQ(participants.at(id(remoteKeys({"Host"})[0])).name, "Host");

  // A window whose roster cannot be read stands for the local user, named
  // as last scraped and muted as its button shows.
  show(w1_, {});
  scrapes_.windows[w1_->element()].muted = true;
  sync({w1_});
  const auto me = session_->meeting()->participants().at(id(localUserKey()));
  EXPECT_EQ(me.name, "Pat Lee");
  EXPECT_FALSE(me.audioOn);
  EXPECT_EQ(reported({"participant "}).size(), 5u);
}

TEST_F(TeamsRosterSyncTest, WithoutDiarizationTheScrapedSpeakerIsHandedOverFromThreeParticipants) {
  struct Pass {
    const char* what;
    std::vector<test::Shown> roster;
    std::vector<std::string> speakers;  // new "speaker" trace lines
  };
  const std::string me = std::to_string(id(localUserKey()));
  const std::string sam = std::to_string(id(remoteKeys({"Sam Roe"})[0]));
  const std::string kim = std::to_string(id(remoteKeys({"Kim Ode"})[0]));
  const std::vector<Pass> passes = {
      {"first pass: the local user", {{"Me", true}, {"Sam Roe"}, {"Kim Ode"}}, {"speaker " + me}},
      {"Sam speaks", {{"Me", true}, {"Sam Roe", false, true}, {"Kim Ode"}}, {"speaker " + sam}},
      {"still Sam", {{"Me", true}, {"Sam Roe", false, true}, {"Kim Ode"}}, {}},
      {"Kim joins in", {{"Me", true}, {"Sam Roe", false, true}, {"Kim Ode", false, true}}, {"speaker " + kim}},
      {"silence", {{"Me", true}, {"Sam Roe"}, {"Kim Ode"}}, {"speaker " + me}},
      {"two left: the core decides", {{"Me", true}, {"Sam Roe", false, true}}, {"speaker none"}},
      {"still two", {{"Me", true}, {"Sam Roe", false, true}}, {}},
  };
  std::size_t before = 0;
  for (const auto& pass : passes) {
    SCOPED_TRACE(pass.what);
    show(w1_, pass.roster);
    sync({w1_});
    const auto speakers = reported({"speaker "});
    EXPECT_EQ(std::vector<std::string>(speakers.begin() + static_cast<long>(before), speakers.end()), pass.speakers);
    before = speakers.size();
  }
}

TEST_F(TeamsRosterSyncTest, WithDiarizationSeveralSpeakersAreUnknownAndTheHostIsToldOnce) {
  ::setenv("BOT_FEATURE_FLAGS", "DSDK_DIARIZATION_V2,DSDK_DIARIZATION_UNKNOWN", 1);
  show(w1_, {{"Me", true}, {"Sam Roe", false, true}, {"Kim Ode", false, true}});
  sync({w1_});
  sync({w1_});
  EXPECT_EQ(reported({"speaker "}), (std::vector<std::string>{"speaker -2"}));
  EXPECT_EQ(script_.count("on_active_speaker_set_change"), 1u);
  EXPECT_EQ(script_.count("on_participant_update"), 1u);  // the host, once
  // Below three participants the core decides again: speaker and set cleared.
  show(w1_, {{"Me", true}, {"Sam Roe", false, true}});
  sync({w1_});
  EXPECT_EQ(script_.count("on_active_speaker_set_change"), 2u);
  EXPECT_EQ(reported({"speaker "}).back(), "speaker none");
  EXPECT_EQ(script_.count("on_participant_update"), 1u);
}

}  // namespace
}  // namespace plenum
