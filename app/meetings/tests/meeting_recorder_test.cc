// The meeting state machine: detection, recording with an upload token, the
// live transcript, the save, its failures and the transitions of every event.

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include "meeting_recorder_fixture.h"
#include "quill/meetings/meeting_journal.h"
#include "quill/meetings/pending_meetings.h"

namespace quill::test {
namespace {

using nlohmann::json;
using Kind = MeetingState::Kind;
using namespace std::chrono_literals;

TEST_F(MeetingRecorderTest, ADetectedMeetingIsRecordedAndSaved) {
  auto& meetings = makeRecorder();
  EXPECT_TRUE(meetings.isAvailable());
  EXPECT_EQ(madeWith, std::vector<std::string>{std::string(MeetingRecorder::kDefaultProviderAPI)});
  const auto window = meetingWindow("w1");
  sdk->send(PlenumEvent::MeetingDetected{window});
  EXPECT_EQ(meetings.state(), MeetingState::detected(window));
  ASSERT_TRUE(settle([&] { return !sim.desktop->notificationsPosted().empty(); }));
  EXPECT_EQ(sim.desktop->notificationsPosted().at(0),
            (platform::NotificationRequest{"meeting-detected-w1", "Zoom meeting detected",
                                           "Open Quillmate to start recording.", false}));

  run([&](auto done) { meetings.startRecording(done); });
  // The start command's success is not yet a recording.
  EXPECT_EQ(meetings.state(), MeetingState::starting(window));
  EXPECT_EQ(sdk->calls.back(), "startRecording w1 upload-token-1");
  EXPECT_EQ(server.requests("/meetings/recording-token").at(0).header("Authorization"), "Bearer " + accessToken);

  sdk->send(PlenumEvent::RecordingStarted{window});
  EXPECT_EQ(meetings.state(), MeetingState::recording(window));
  for (const char* text : {"Hello everyone", "let's start", "first item", "second item"}) sdk->send(said(window, text));
  EXPECT_EQ(meetings.liveText(), "let's start first item second item");
  scheduler.advance(65s);
  EXPECT_DOUBLE_EQ(meetings.elapsed(), 65);

  run([&](auto done) { meetings.stopRecording(done); });
  EXPECT_EQ(meetings.state(), MeetingState::finishing(window));
  EXPECT_EQ(sdk->calls.back(), "stopRecording w1");
  sdk->send(PlenumEvent::RecordingEnded{window});
  ASSERT_TRUE(settle([&] { return !saved.empty(); }));
  EXPECT_EQ(saved.at(0), (SavedMeeting{server.savedMeetingIds().at(0), "Standup", "zoom", 65, 8}));
  EXPECT_EQ(meetings.state(), MeetingState::idle());
  EXPECT_EQ(meetings.liveText(), "");
  const json body = json::parse(server.requests("/meetings").at(0).body);
  EXPECT_EQ(body["title"], "Standup");
  EXPECT_EQ(body["platform"], "zoom");
  EXPECT_EQ(body["startedAt"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(body["endedAt"], "2026-01-01T00:01:05Z");
  EXPECT_EQ(body["durationSeconds"], 65);
  EXPECT_EQ(body["speakers"], json({"Ada"}));
  EXPECT_EQ(body["utterances"].size(), 4u);
  EXPECT_EQ(body["plenumRecordingId"], "recording-1");
  EXPECT_FALSE(body.contains("language"));
  EXPECT_EQ(captured(), (std::vector<std::string>{"Meeting Detected", "Meeting Recording Completed"}));
  EXPECT_NE(output().find("Saved meeting " + saved[0].postId + " \u2014 8 words"), std::string::npos);
  // Nothing stays on disk once the server has the meeting.
  EXPECT_TRUE(pendingFiles().empty());
}

// The core may report a recording's first realtime events (the participants
// it joined, their first words) before the recorder process tells the
// recording started: they belong to that recording, not to another window.
TEST_F(MeetingRecorderTest, RealtimeEventsBeforeTheStartReportBelongToTheRecordingStarted) {
  auto& meetings = makeRecorder();
  const auto window = meetingWindow("w1");
  const auto other = meetingWindow("w2", "teams", "Planning");
  sdk->send(PlenumEvent::MeetingDetected{window});
  run([&](auto done) { meetings.startRecording(done); });
  ASSERT_EQ(meetings.state(), MeetingState::starting(window));
  sdk->send(said(window, "before the start", "Bob"));
  sdk->send(said(other, "another window"));
  sdk->send(PlenumEvent::RecordingStarted{window});
  sdk->send(said(window, "after it"));
  EXPECT_EQ(meetings.liveText(), "before the start after it");

  run([&](auto done) { meetings.stopRecording(done); });
  sdk->send(PlenumEvent::RecordingEnded{window});
  ASSERT_TRUE(settle([&] { return !saved.empty(); }));
  EXPECT_EQ(json::parse(server.requests("/meetings").at(0).body)["speakers"], json({"Bob", "Ada"}));
}

TEST_F(MeetingRecorderTest, EventsMoveTheStateAsTheTableSays) {
  auto& meetings = makeRecorder();
  notify = false;
  const auto a = meetingWindow("a");
  const auto b = meetingWindow("b", "teams", "Planning");
  auto renamed = a;
  renamed.title = "Renamed";

  sdk->send(PlenumEvent::MeetingDetected{a});
  sdk->send(PlenumEvent::MeetingUpdated{b});
  sdk->send(PlenumEvent::MeetingClosed{b});
  EXPECT_EQ(meetings.state(), MeetingState::detected(a));
  sdk->send(PlenumEvent::MeetingUpdated{renamed});
  EXPECT_EQ(meetings.state(), MeetingState::detected(renamed));
  sdk->send(PlenumEvent::MeetingClosed{a});
  EXPECT_EQ(meetings.state(), MeetingState::idle());
  EXPECT_TRUE(sim.desktop->notificationsPosted().empty());

  // A recording ignores other detections; screen capture revoked and errors
  // are reported without a change.
  sdk->send(PlenumEvent::RecordingStarted{a});
  sdk->send(PlenumEvent::MeetingDetected{b});
  EXPECT_EQ(meetings.state(), MeetingState::recording(a));
  sdk->send(PlenumPermissionStatus{PlenumPermission::screenCapture, "granted", std::nullopt});
  EXPECT_EQ(meetings.lastError(), std::nullopt);
  sdk->send(PlenumPermissionStatus{PlenumPermission::screenCapture, "granted", false});
  EXPECT_EQ(meetings.lastError(), "Screen recording permission was revoked \u2014 audio capture has stopped.");
  sdk->send(PlenumErrorEvent{"upload", "quota exceeded", std::nullopt});
  EXPECT_EQ(meetings.lastError(), "upload: quota exceeded");
  EXPECT_EQ(meetings.state(), MeetingState::recording(a));

  // Closing the recorded meeting stops it; a detection replaces finishing.
  sdk->send(PlenumEvent::MeetingClosed{a});
  ASSERT_TRUE(settle([&] { return meetings.state().is(Kind::finishing); }));
  EXPECT_EQ(sdk->calls.back(), "stopRecording a");
  sdk->send(PlenumEvent::MeetingDetected{b});
  EXPECT_EQ(meetings.state(), MeetingState::detected(b));
  // Toggling in detected starts; a failed start command returns to detected.
  sdk->startRecordingAnswer = base::failure(PlenumProcessError::commandFailed("no such window"));
  run([&](auto done) { meetings.toggleRecording(done); });
  EXPECT_EQ(meetings.state(), MeetingState::detected(b));
  EXPECT_EQ(meetings.lastError(), "no such window");
  // The recorder gone for good: unavailable, state kept.
  sdk->send(PlenumEvent::Shutdown{3});
  EXPECT_FALSE(meetings.isAvailable());
  EXPECT_EQ(meetings.state(), MeetingState::detected(b));
  EXPECT_EQ(captured(), (std::vector<std::string>{"Meeting Detected", "Meeting Recording Failed",
                                                  "Meeting Recording Failed", "Meeting Detected",
                                                  "Meeting Recording Failed"}));
}

TEST_F(MeetingRecorderTest, IdleRecordsTheDesktopAndAFailedTokenRequestReturnsToDetected) {
  auto& meetings = makeRecorder();
  signedIn = false;
  run([&](auto done) { meetings.toggleRecording(done); });
  EXPECT_EQ(sdk->calls, (std::vector<std::string>{"start", "prepare"}));
  EXPECT_EQ(meetings.state(), MeetingState::detected(PlenumWindow{"desktop-window", {}, {}, {}}));
  EXPECT_EQ(meetings.lastError(), "You need to sign in to Quillmate to record meetings.");
  EXPECT_TRUE(server.requests().empty());

  // A recording that ends without words is not posted and reports nothing.
  signedIn = true;
  const PlenumWindow desktop{"desktop-window", {}, {}, {}};
  sdk->send(PlenumEvent::RecordingStarted{desktop});
  sdk->send(PlenumEvent::RecordingEnded{desktop});
  ASSERT_TRUE(settle([&] { return meetings.state().is(Kind::idle); }));
  EXPECT_TRUE(server.requests("/meetings").empty());
  EXPECT_NE(output().find("Meeting ended with an empty transcript \u2014 not saving"), std::string::npos);

  // Preparing the desktop window fails: idle, reported.
  sdk->preparedWindow = base::failure(PlenumProcessError::notRunning());
  run([&](auto done) { meetings.startRecording(done); });
  EXPECT_EQ(meetings.state(), MeetingState::idle());
  EXPECT_EQ(meetings.lastError(), "Couldn't prepare audio capture: The Plenum SDK process is not running");
}

TEST_F(MeetingRecorderTest, AFailedSaveIsKeptAndSentAgainByTheNextRecorder) {
  makeRecorder();
  const auto window = meetingWindow("w1", std::nullopt, std::nullopt);
  sdk->send(PlenumEvent::RecordingStarted{window});
  sdk->send(said(window, "keep me safe"));
  scheduler.advance(10s);
  server.failNext("/meetings", 500, "down");
  sdk->send(PlenumEvent::RecordingEnded{window});
  ASSERT_TRUE(settle([&] { return recorder->state().is(Kind::idle); }));
  EXPECT_EQ(recorder->lastError(), "Couldn't save the meeting: The Quillmate server couldn't process this meeting (500).");
  EXPECT_TRUE(saved.empty());
  ASSERT_EQ(pendingFiles().size(), 1u);
  const std::string firstBody = server.requests("/meetings").at(0).body;

  // Another account's recorder leaves it alone.
  recorder.reset();
  makeRecorder(true, "user-2");
  scheduler.runUntilIdle();
  EXPECT_EQ(server.requests("/meetings").size(), 1u);

  // The same account's next recorder sends the same meeting again.
  recorder.reset();
  makeRecorder(true, "user-1");
  ASSERT_TRUE(settle([&] { return !saved.empty(); }));
  EXPECT_EQ(server.requests("/meetings").at(1).body, firstBody);
  EXPECT_EQ(saved.at(0), (SavedMeeting{server.savedMeetingIds().at(0), "Meeting meeting", "desktop", 10, 3}));
  EXPECT_TRUE(pendingFiles().empty());
}

TEST_F(MeetingRecorderTest, ARecordingCutOffByTheEndOfTheApplicationIsKept) {
  makeRecorder();
  const auto window = meetingWindow("w1");
  sdk->send(PlenumEvent::RecordingStarted{window});
  sdk->send(said(window, "cut off here"));
  recorder.reset();
  EXPECT_EQ(pendingFiles().size(), 1u);
  EXPECT_EQ(sdk->calls.back(), "shutdown");
  makeRecorder();
  ASSERT_TRUE(settle([&] { return !saved.empty(); }));
  EXPECT_EQ(saved[0].title, "Standup");
  EXPECT_EQ(saved[0].wordCount, 3);
}

// The transcript is on disk as it grows, in a journal beside the kept
// meetings; an application that ends without running any code of its own
// (a child process here, ended with _Exit while it records) leaves it, and
// the next start for the same account sends the meeting once, up to its
// last words. Another account's start leaves it alone.
TEST_F(MeetingRecorderTest, AJournalLeftByAnEndThatRanNoCodeIsSentOnceByTheNextStart) {
  const auto window = meetingWindow("w1");
  const pid_t application = ::fork();
  ASSERT_GE(application, 0);
  if (application == 0) {
    makeRecorder();
    sdk->send(PlenumEvent::RecordingStarted{window});
    sdk->send(said(window, "written as it comes"));
    scheduler.advance(5s);
    sdk->send(said(window, "and so is this", "Bob"));
    // What a reader finds while the recording runs.
    std::vector<std::string> journals;
    for (const auto& name : pendingFiles()) {
      if (name.ends_with(".journal")) journals.push_back(name);
    }
    if (journals.size() != 1) std::_Exit(2);
    const auto contents = MeetingJournal::parse(dir.read("pending/" + journals[0]));
    if (!contents || contents->transcript.utterances.size() != 2 || contents->recording.window != window) {
      std::_Exit(3);
    }
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(application, &status, 0), application);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the recording's child ended with wait status " << status
      << " (exit 2: no journal on disk while it recorded; 3: the journal lacks what was said)";

  makeRecorder(true, "user-2");
  scheduler.runUntilIdle();
  EXPECT_TRUE(server.requests("/meetings").empty());
  recorder.reset();

  makeRecorder();
  ASSERT_TRUE(settle([&] { return !saved.empty(); }));
  EXPECT_EQ(saved.at(0), (SavedMeeting{server.savedMeetingIds().at(0), "Standup", "zoom", 5, 8}));
  const json body = json::parse(server.requests("/meetings").at(0).body);
  EXPECT_EQ(body["title"], "Standup");
  EXPECT_EQ(body["startedAt"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(body["endedAt"], "2026-01-01T00:00:05Z");
  EXPECT_EQ(body["speakers"], json({"Ada", "Bob"}));
  EXPECT_EQ(body["utterances"], json::parse(R"([{"text":"written as it comes","speaker":0,"start":0,"end":0},
                                                {"text":"and so is this","speaker":1,"start":5,"end":5}])"));
  scheduler.runUntilIdle();
  EXPECT_TRUE(pendingFiles().empty());

  recorder.reset();
  makeRecorder();
  scheduler.runUntilIdle();
  EXPECT_EQ(server.requests("/meetings").size(), 1u);
}

// A meeting that ended and was saved, or kept by the end of the
// application, leaves no journal to be sent again.
TEST_F(MeetingRecorderTest, AMeetingSavedOrKeptIsNotSentAgainFromItsJournal) {
  makeRecorder();
  const auto window = meetingWindow("w1");
  sdk->send(PlenumEvent::RecordingStarted{window});
  sdk->send(said(window, "saved at its end"));
  sdk->send(PlenumEvent::RecordingEnded{window});
  ASSERT_TRUE(settle([&] { return saved.size() == 1; }));
  sdk->send(PlenumEvent::RecordingStarted{window});
  sdk->send(said(window, "kept at the application's end"));
  recorder.reset();
  makeRecorder();
  ASSERT_TRUE(settle([&] { return saved.size() == 2; }));
  scheduler.runUntilIdle();
  // Nothing is left on disk to be sent again.
  EXPECT_TRUE(pendingFiles().empty());
  recorder.reset();
  makeRecorder();
  scheduler.runUntilIdle();
  EXPECT_EQ(server.requests("/meetings").size(), 2u);
}

TEST_F(MeetingRecorderTest, ANewRecordingSavesTheRunningTranscriptAndEndsMatchTheirWindow) {
  auto& meetings = makeRecorder();
  const auto a = meetingWindow("a");
  const auto b = meetingWindow("b", "slack", "Huddle");
  sdk->send(PlenumEvent::RecordingStarted{a});
  sdk->send(said(a, "from a"));
  // b starts while a still has its transcript: a's is saved first.
  sdk->send(PlenumEvent::RecordingStarted{b});
  sdk->send(said(b, "from b"));
  // a's late end finds b's transcript and leaves it alone.
  sdk->send(PlenumEvent::RecordingEnded{a});
  ASSERT_TRUE(settle([&] { return saved.size() == 1; }));
  scheduler.runUntilIdle();
  EXPECT_EQ(saved[0].title, "Standup");
  EXPECT_EQ(meetings.state(), MeetingState::recording(b));
  EXPECT_EQ(meetings.liveText(), "from b");

  sdk->send(PlenumEvent::RecordingEnded{b});
  ASSERT_TRUE(settle([&] { return saved.size() == 2; }));
  EXPECT_EQ(saved[1].title, "Huddle");
  EXPECT_EQ(meetings.state(), MeetingState::idle());
  const json first = json::parse(server.requests("/meetings").at(0).body);
  const json second = json::parse(server.requests("/meetings").at(1).body);
  EXPECT_EQ(first["utterances"][0]["text"], "from a");
  EXPECT_EQ(second["utterances"][0]["text"], "from b");
}

TEST_F(MeetingRecorderTest, TogglingWhileFinishingRecordsTheFinishingWindowAgain) {
  auto& meetings = makeRecorder();
  const auto window = meetingWindow("w1");
  sdk->send(PlenumEvent::RecordingStarted{window});
  run([&](auto done) { meetings.toggleRecording(done); });
  EXPECT_EQ(meetings.state(), MeetingState::finishing(window));
  run([&](auto done) { meetings.toggleRecording(done); });
  EXPECT_EQ(meetings.state(), MeetingState::starting(window));
  EXPECT_EQ(sdk->calls.back(), "startRecording w1 upload-token-1");
}

TEST_F(MeetingRecorderTest, ShuttingDownStopsTheRecordingAndSavesItsTranscript) {
  auto& meetings = makeRecorder();
  const auto window = meetingWindow("w1");
  sdk->send(PlenumEvent::RecordingStarted{window});
  sdk->send(said(window, "signing out now"));
  run([&](auto done) { meetings.shutdownSDK(done); });
  ASSERT_GE(sdk->calls.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(sdk->calls.begin(), sdk->calls.begin() + 3),
            (std::vector<std::string>{"start", "stopRecording w1", "stop"}));
  EXPECT_EQ(meetings.state(), MeetingState::idle());
  EXPECT_FALSE(meetings.isAvailable());
  ASSERT_TRUE(settle([&] { return !saved.empty(); }));
  scheduler.runUntilIdle();
  EXPECT_EQ(sdk->calls.back(), "shutdown");
  EXPECT_FALSE(sdk->hasListener());
  // After the shutdown nothing starts again.
  run([&](auto done) { meetings.startSDK(done); });
  EXPECT_EQ(madeWith.size(), 1u);
}

TEST_F(MeetingRecorderTest, AStartInFlightIsUndoneByAShutdown) {
  holdStart = true;
  auto& meetings = makeRecorder(false);
  meetings.startSDK();
  ASSERT_TRUE(sdk->heldStart);
  run([&](auto done) { meetings.shutdownSDK(done); });
  sdk->heldStart(PlenumStatus());
  scheduler.runUntilIdle();
  EXPECT_FALSE(meetings.isAvailable());
  EXPECT_EQ(sdk->calls, (std::vector<std::string>{"start", "stop", "shutdown"}));
}

TEST_F(MeetingRecorderTest, FacadeStartFailuresAreReported) {
  executablePresent = false;
  auto& missing = makeRecorder();
  EXPECT_FALSE(missing.isAvailable());
  EXPECT_NE(output().find("\u274C [plenum] SDK binary missing from the installation"), std::string::npos);

  // An override in the clear to another host is not taken.
  executablePresent = true;
  environment["PLENUM_API_URL"] = "http://provider.example.test";
  startAnswer = base::failure(PlenumProcessError::spawnFailed(2));
  recorder.reset();
  auto& failing = makeRecorder();
  EXPECT_EQ(madeWith.back(), std::string(MeetingRecorder::kDefaultProviderAPI));
  EXPECT_NE(output().find("Ignoring PLENUM_API_URL"), std::string::npos);
  EXPECT_FALSE(failing.isAvailable());
  EXPECT_EQ(failing.lastError(), PlenumProcessError::spawnFailed(2).description());
  EXPECT_NE(output().find("Could not start the SDK: " + PlenumProcessError::spawnFailed(2).description()),
            std::string::npos);
  scheduler.runUntilIdle();
  EXPECT_EQ(sdk->calls.back(), "shutdown");
  // Without a started facade a recording does not start.
  run([&](auto done) { failing.startRecording(done); });
  EXPECT_EQ(failing.state(), MeetingState::idle());
}

TEST(MeetingRecorderProviderAddress, OverridesMustBeHttpsOrLoopback) {
  const struct {
    std::optional<std::string> value;
    std::string expected;
  } cases[] = {
      {std::nullopt, std::string(MeetingRecorder::kDefaultProviderAPI)},
      {"https://eu.provider.example", "https://eu.provider.example"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://localhost:1", "http://localhost:1"},
      {"http://provider.example", std::string(MeetingRecorder::kDefaultProviderAPI)},
      {"ftp://127.0.0.1", std::string(MeetingRecorder::kDefaultProviderAPI)},
  };
  for (const auto& c : cases) {
    int warnings = 0;
    auto lookup = [&](std::string_view) { return c.value; };
    EXPECT_EQ(MeetingRecorder::providerAPIURL(lookup, [&](const std::string&) { ++warnings; }), c.expected);
    EXPECT_EQ(warnings, c.value && c.expected != *c.value ? 1 : 0);
  }
}

}  // namespace
}  // namespace quill::test
