// The compliance message's outcome as the host hears it, around the life
// of the recording: a recording that ended cancels the send before anything
// is typed, and a recorder that went away hears nothing.

#include "plenum/frame/compliance_message.h"

#include <gtest/gtest.h>

#include "frame_test_support.h"
#include "kestrel_test_support.h"
#include "plenum/frame/recording_session.h"
#include "toolkit_test_support.h"

namespace plenum {
namespace {

class ComplianceMessageTest : public ::testing::Test {
 protected:
  ComplianceMessageTest() {
    meetingApp_.load(test::kMeetingScene);
    meetingApp_.publishWindows();
  }
  std::shared_ptr<RecordingSession> makeSession() {
    auto meeting = std::make_shared<Meeting>(MeetingFields{"Zoom Meeting", "M-7", {}, "zoom"});
    return RecordingSession::create(environment(), {meeting, PlenumDesktopSdkConfig{"https://api.example.test"},
                                                    "upload-token", {}, "zoom", 101, "test-meeting-recorder",
                                                    scene_.logger("TestMeetingRecorder"), {}, {}});
  }
  RecorderEnvironment environment() {
    RecorderEnvironment environment = scene_.recorderEnvironment();
    environment.chat = chat_;
    return environment;
  }
  // The "status" of each "compliance-message-status" event.
  std::vector<std::string> statuses() const {
    std::vector<std::string> result;
    for (const auto& event : scene_.events.all()) {
      if (event.type == "compliance-message-status") result.push_back(event.payload.value("status", "?"));
    }
    return result;
  }

  test::KestrelScript script_;
  test::FrameScene scene_;
  test::Toolkit meetingApp_;
  std::shared_ptr<ChatSender> chat_ = std::make_shared<ChatSender>(*meetingApp_.toolkit);
};

TEST_F(ComplianceMessageTest, ARecordingThatEndedCancelsTheSendBeforeAnythingIsTyped) {
  // An error stop sends "recording-ended" at once; a standard one ends the
  // recording while "recording-ended" waits for the core.
  for (const auto reason : {RecordingStopReason::error, RecordingStopReason::standard}) {
    SCOPED_TRACE(toString(reason));
    scene_.events.clear();
    auto session = makeSession();
    session->end(reason);
    sendComplianceMessage(environment(), session, {"This meeting is recorded", "zoom", [] { return 101; }});
    scene_.scheduler.runUntilIdle();
    EXPECT_EQ(statuses(), std::vector<std::string>{"cancelled"});
    EXPECT_TRUE(scene_.logged("TestMeetingRecorder", "I CHAT: Message send cancelled (recording ended before send)"));
    EXPECT_TRUE(meetingApp_.desktop().actions().empty()) << "nothing reached the meeting application";
  }
}

TEST_F(ComplianceMessageTest, AMessageNotSeenSentIsNotRepeatedAndTheHostHearsItsOwnStatus) {
  // The meeting's composer never empties after Send: the message may have
  // gone out, so it is not sent again, and the host hears "timeout".
  auto session = makeSession();
  sendComplianceMessage(environment(), session, {"This meeting is recorded", "zoom", [] { return 101; }});
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(statuses(), std::vector<std::string>{"timeout"});
  EXPECT_TRUE(scene_.logged("TestMeetingRecorder",
                            "W CHAT: ⚠️ Message may have reached the meeting but its sending was not confirmed"));
  const auto actions = meetingApp_.desktop().actions();
  EXPECT_EQ(std::count_if(actions.begin(), actions.end(),
                          [](const std::string& a) { return a.find("send") != std::string::npos; }),
            1)
      << "Send was pressed once";
}

// A message refused before any attempt is logged with why, and the host
// hears its own status.
TEST_F(ComplianceMessageTest, ARefusedMessageIsLoggedWithWhyAndTheHostHearsItsOwnStatus) {
  struct Case {
    const char* what;
    std::string message;
    std::string platform;
    std::string why;
  };
  const Case cases[] = {
      {"empty", " ", "zoom", "The message is empty"},
      {"a character no key types", "Recorded \u0436", "teams",
       "The character \"\u0436\" cannot be typed: it is not on the keyboard and no spare key is free to map it to; "
       "nothing was typed"},
  };
  meetingApp_.desktop().keyboard().setSpareKeys(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene_.events.clear();
    auto session = makeSession();
    sendComplianceMessage(environment(), session, {c.message, c.platform, [] { return 101; }});
    scene_.scheduler.runUntilIdle();
    EXPECT_EQ(statuses(), std::vector<std::string>{"timeout"});
    EXPECT_TRUE(scene_.logged("TestMeetingRecorder", "W CHAT: ⚠️ The message was refused, nothing was done: " + c.why));
    EXPECT_TRUE(meetingApp_.desktop().actions().empty()) << "nothing reached the meeting application";
  }
}

TEST_F(ComplianceMessageTest, ARecorderThatWentAwayHearsNothing) {
  auto session = makeSession();
  sendComplianceMessage(environment(), session, {"This meeting is recorded", "zoom", [] { return 101; }});
  session->abandon();
  session.reset();
  scene_.scheduler.runUntilIdle();
  EXPECT_TRUE(statuses().empty());
  EXPECT_TRUE(meetingApp_.desktop().actions().empty());
}

}  // namespace
}  // namespace plenum
