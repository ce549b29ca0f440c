// Meeting recording set up and torn down with support, the switch and the
// sign-in; the tray menu's meeting item.

#include <QAction>
#include <QMenu>

#include "meeting_set_up_fixture.h"
#include "quill/interface/tray_menu.h"

namespace quill::test {
namespace {

using Kind = MeetingState::Kind;

TEST_F(MeetingSetUpTest, ARecorderExistsOnlyWhileSupportedSwitchedOnAndSignedIn) {
  auto state = makeState();
  state->setMeetingRecordingEnabled(true);
  scheduler.runUntilIdle();
  EXPECT_EQ(state->meetingRecorder(), nullptr);
  EXPECT_TRUE(sdks.empty());

  // Signing in afterwards sets it up: the prompt attached, the process started.
  tokens = server.issueTokens();
  state->setUser(UserResponse{"user-1", "ada@example.com"});
  state->setAccessToken(tokens.accessToken);
  ASSERT_TRUE(runUntil([&] { return state->meetingRecorder() && state->meetingRecorder()->isAvailable(); }));
  EXPECT_EQ(lastSDK().calls, std::vector<std::string>{"start"});
  EXPECT_EQ(promptsMade, 1);

  // Off and on again: a new recorder, the same prompt with nothing offered yet.
  lastSDK().send(PlenumEvent::MeetingDetected{PlenumWindow{"w1", {}, {}, "zoom"}});
  ASSERT_TRUE(runUntil([&] { return prompt(*state)->promptedWindowIDs().size() == 1; }));
  state->setMeetingRecordingEnabled(false);
  ASSERT_TRUE(runUntil([&] { return !state->meetingRecorder() && sdks.back()->calls.back() == "shutdown"; }));
  EXPECT_TRUE(prompt(*state)->promptedWindowIDs().empty());
  EXPECT_EQ(prompt(*state)->panel(), nullptr);
  state->setMeetingRecordingEnabled(true);
  ASSERT_TRUE(runUntil([&] { return state->meetingRecorder() && state->meetingRecorder()->isAvailable(); }));
  EXPECT_EQ(promptsMade, 1);
  EXPECT_EQ(sdks.size(), 2u);
}

TEST_F(MeetingSetUpTest, UnsupportedMachinesSetNothingUp) {
  supported = false;
  auto state = makeSignedInState(scheduler.now() + std::chrono::hours(1));
  state->setMeetingRecordingEnabled(true);
  scheduler.runUntilIdle();
  EXPECT_EQ(state->meetingRecorder(), nullptr);
  EXPECT_EQ(promptsMade, 0);
}

TEST_F(MeetingSetUpTest, SigningOutWhileRecordingKeepsTheMeetingUntilTheSameAccountIsBack) {
  auto state = makeMeetingState();
  const PlenumWindow window{"w1", "Weekly", {}, "teams"};
  lastSDK().send(PlenumEvent::RecordingStarted{window});
  lastSDK().send(said(window, "we should ship it"));
  state->signOut();
  // The recording is stopped, the process ended, the recorder dropped.
  ASSERT_TRUE(runUntil([&] { return !state->meetingRecorder() && lastSDK().calls.back() == "shutdown"; }));
  EXPECT_EQ(lastSDK().calls, (std::vector<std::string>{"start", "stopRecording w1", "stop", "shutdown"}));
  // Without a sign-in the save cannot go out; the meeting is kept.
  std::error_code error;
  EXPECT_FALSE(std::filesystem::is_empty(dir.path() / "pending", error));
  scheduler.runUntilIdle();
  EXPECT_TRUE(server.requests("/meetings").empty());

  // The same account signs in again: the kept meeting is saved and shows in
  // the history as a meeting.
  tokens = server.issueTokens();
  state->setUser(UserResponse{"user-1", "ada@example.com"});
  state->setAccessToken(tokens.accessToken);
  ASSERT_TRUE(runUntil([&] { return !state->historyItems().empty(); }));
  const HistoryItem& item = state->historyItems().front();
  EXPECT_EQ(item.kind, HistoryItem::Kind::meeting);
  EXPECT_EQ(item.text, "Weekly");
  EXPECT_EQ(item.postId, server.savedMeetingIds().at(0));
  EXPECT_EQ(server.requests("/meetings").size(), 1u);
}

TEST_F(MeetingSetUpTest, ASetUpDuringATearDownEndsWithARunningRecorder) {
  auto state = makeMeetingState();
  // Off, and on again while the tear-down waits for the process to stop:
  // the recorder is already detached.
  lastSDK().holdStop = true;
  state->setMeetingRecordingEnabled(false);
  scheduler.runUntilIdle();
  ASSERT_TRUE(sdks[0]->heldStop);
  EXPECT_EQ(state->meetingRecorder(), nullptr);
  state->setMeetingRecordingEnabled(true);
  scheduler.runUntilIdle();
  EXPECT_EQ(sdks.size(), 1u);
  sdks[0]->heldStop();
  ASSERT_TRUE(runUntil([&] { return sdks.size() == 2 && state->meetingRecorder() && state->meetingRecorder()->isAvailable(); }));
  scheduler.runUntilIdle();
  EXPECT_EQ(sdks[0]->calls, (std::vector<std::string>{"start", "stop", "shutdown"}));
  EXPECT_EQ(sdks[1]->calls, std::vector<std::string>{"start"});

  // A tear-down while the process is still starting ends that process too.
  holdStart = true;
  state->setMeetingRecordingEnabled(false);
  ASSERT_TRUE(runUntil([&] { return !state->meetingRecorder(); }));
  state->setMeetingRecordingEnabled(true);
  ASSERT_TRUE(runUntil([&] { return sdks.size() == 3; }));
  state->setMeetingRecordingEnabled(false);
  scheduler.runUntilIdle();
  // The start answers only now, after the switch went off.
  sdks[2]->heldStart(PlenumStatus());
  scheduler.runUntilIdle();
  EXPECT_EQ(state->meetingRecorder(), nullptr);
  EXPECT_EQ(sdks[2]->calls, (std::vector<std::string>{"start", "stop", "shutdown"}));
  EXPECT_EQ(sdks.size(), 3u);
}

TEST_F(MeetingSetUpTest, TheMenuItemFollowsTheRecorder) {
  auto state = makeState();
  TrayMenu tray(*state, [] {});
  const auto meetingItem = [&]() -> QAction* {
    for (QAction* action : tray.menu()->actions()) {
      if (action->isVisible() && action->text().contains(QStringLiteral("Meeting"))) return action;
    }
    return nullptr;
  };
  EXPECT_EQ(meetingItem(), nullptr);

  tokens = server.issueTokens();
  state->setUser(UserResponse{"user-1", "ada@example.com"});
  state->setAccessToken(tokens.accessToken);
  state->setMeetingRecordingEnabled(true);
  ASSERT_TRUE(runUntil([&] { return state->meetingRecorder() && state->meetingRecorder()->isAvailable(); }));
  ASSERT_NE(meetingItem(), nullptr);
  EXPECT_EQ(meetingItem()->text(), "Record Meeting Audio");
  EXPECT_TRUE(meetingItem()->isEnabled());
  const PlenumWindow window{"w1", {}, {}, "google-meet"};
  lastSDK().send(PlenumEvent::MeetingDetected{window});
  EXPECT_EQ(meetingItem()->text(), "Record Google Meet Meeting");

  // The item toggles: a start, then a stop.
  meetingItem()->trigger();
  ASSERT_TRUE(runUntil([&] { return lastSDK().calls.back() == "startRecording w1 upload-token-1"; }));
  EXPECT_EQ(meetingItem()->text(), "Stop Recording Meeting");
  lastSDK().send(PlenumEvent::RecordingStarted{window});
  meetingItem()->trigger();
  ASSERT_TRUE(runUntil([&] { return state->meetingRecorder()->state().is(Kind::finishing); }));
  EXPECT_EQ(meetingItem()->text(), "Record Meeting Audio");
  lastSDK().send(PlenumEvent::Shutdown{1});
  EXPECT_FALSE(meetingItem()->isEnabled());
}

}  // namespace
}  // namespace quill::test
