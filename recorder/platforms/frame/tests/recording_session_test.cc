// The recording session against the stand-in core library: the join, the
// end, and "recording-ended" once, whatever order the core's reports and the
// stop come in. The library runs real threads; waits are bounded.

#include <gtest/gtest.h>

#include "frame_test_support.h"
#include "kestrel_test_support.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/frame/recording_session.h"
#include "plenum/logging/diagnostic_event_logger.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class RecordingSessionTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingSession> makeSession() {
    auto meeting = std::make_shared<Meeting>(MeetingFields{"Whole system audio", "M-1", {}, "whole-desktop"});
    RecorderEnvironment environment = scene_.recorderEnvironment();
    environment.diagnosticEvents = diagnostics_;
    return RecordingSession::create(
        environment,
        {meeting, PlenumDesktopSdkConfig{"https://api.example.test"}, "upload-token", {}, "whole-desktop",
         std::nullopt, "test-meeting-recorder", scene_.logger("TestMeetingRecorder"), [this] { ++done_; },
         [this] { ++errors_; }});
  }
  // Waits (in real time) for the core's threads while virtual time stands.
  bool waitFor(const std::function<bool()>& condition) { return scene_.scheduler.runUntil(condition, 10s); }
  // The event types of the recording's life cycle, in order.
  std::vector<std::string> types() const {
    std::vector<std::string> result;
    for (const auto& event : scene_.events.all()) {
      if (event.type.rfind("recording-", 0) == 0) result.push_back(event.type);
    }
    return result;
  }

  test::KestrelScript script_;
  test::FrameScene scene_;
  std::shared_ptr<DiagnosticEventLogger> diagnostics_;
  std::atomic<int> done_{0};
  std::atomic<int> errors_{0};
  int joins_ = 0;
};

TEST_F(RecordingSessionTest, AJoinThatComesAfterTheEndCapturesNothingAndTheCoreStillEnds) {
  script_.setScript({{{"do", "wait_for"}, {"call", "on_call_ended"}},
                     {{"do", "bot"}, {"op", "join_call"}},
                     {{"do", "done"}}});
  auto session = makeSession();
  session->sendCallInit({{"recording_path", "/nonexistent"}}, [this] { ++joins_; });
  int closeDumps = 0;  // what must reach the core before it ends runs once
  const auto closeDump = [&] { ++closeDumps; };
  EXPECT_EQ(session->end(RecordingStopReason::standard, {}, closeDump), RecordingSession::State::callInitSent);
  EXPECT_EQ(session->end(RecordingStopReason::standard, {}, closeDump), std::nullopt);
  EXPECT_EQ(closeDumps, 1);
  ASSERT_TRUE(waitFor([&] { return done_ == 1 && scene_.events.count("recording-ended") == 1; }));
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(joins_, 0);
  EXPECT_EQ(session->state(), RecordingSession::State::ended);
  EXPECT_EQ(scene_.events.count("recording-started"), 0u);
  EXPECT_EQ(script_.count("on_call_ended"), 1u);
}

TEST_F(RecordingSessionTest, AnErrorStopReportsTheEndAtOnceAndTheLaterDoneOnlyCallsBack) {
  script_.setScript({{{"do", "wait_for"}, {"call", "on_call_init"}},
                     {{"do", "bot"}, {"op", "join_call"}},
                     {{"do", "wait_for"}, {"call", "on_call_ended"}},
                     {{"do", "done"}}});
  auto session = makeSession();
  session->sendCallInit({{"recording_path", "/nonexistent"}}, [&] {
    ++joins_;
    session->router()->start();
  });
  ASSERT_TRUE(waitFor([&] { return scene_.events.count("recording-started") == 1; }));
  EXPECT_EQ(joins_, 1);
  EXPECT_TRUE(session->router()->isRecording());
  EXPECT_EQ(session->end(RecordingStopReason::error), RecordingSession::State::joined);
  EXPECT_FALSE(session->router()->isRecording());
  EXPECT_EQ(scene_.events.count("recording-ended"), 1u);
  ASSERT_TRUE(waitFor([&] { return done_ == 1; }));
  KestrelCoreLibrary::joinShutdownThreads();
  EXPECT_EQ(types(), (std::vector<std::string>{"recording-started", "recording-ended"}));
}

TEST_F(RecordingSessionTest, ACallSpecThatIsNoJsonTextFailsTheStartAndNothingJoins) {
  script_.setScript({{{"do", "bot"}, {"op", "join_call"}}, {{"do", "wait_for"}, {"call", "on_call_ended"}}, {{"do", "done"}}});
  auto session = makeSession();
  EXPECT_THROW(session->sendCallInit({{"title", "\xff\xfe"}}, [this] { ++joins_; }), DesktopSdkError);
  EXPECT_EQ(session->state(), RecordingSession::State::created);
  EXPECT_TRUE(scene_.logged("TestMeetingRecorder", "E Failed to send call init, json was invalid!"));
  EXPECT_EQ(script_.count("on_call_init"), 0u);
  session->end(RecordingStopReason::standard);
  ASSERT_TRUE(waitFor([&] { return done_ == 1; }));
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(joins_, 0);
}

TEST_F(RecordingSessionTest, DiagnosticEventsGoOutWithTheDebugFilesOfTheSessionThatLives) {
  qmtest::TempDir folder;
  diagnostics_ = DiagnosticEventLogger::create({scene_.logContext, folder.path(),
                                                scene_.scheduler.makeQueue("diagnostics"),
                                                scene_.scheduler.makeQueue("diagnostics.timer")});
  ASSERT_NE(diagnostics_, nullptr);
  auto handOver = [&] {
    diagnostics_->flush();
    scene_.scheduler.runUntilIdle();
    return script_.only({"debug-file diagnostic_events_"}).size();
  };
  auto session = makeSession();
  diagnostics_->teamsLinkNotFound();
  EXPECT_EQ(handOver(), 1u) << "the session's bridge hands the events to the core library";

  session->abandon();
  session.reset();
  diagnostics_->teamsLinkNotFound();
  EXPECT_EQ(handOver(), 1u) << "no uploader once the session is gone";
  auto next = makeSession();
  EXPECT_EQ(handOver(), 2u) << "the next session carries what waited";
  next->abandon();
}

}  // namespace
}  // namespace plenum
