// The whole-desktop recorder on the simulated desktop, with the stand-in
// core library and the loopback provider server: the recording road, the
// start checks, the stops and "recording-ended" once per recording.

#include <gtest/gtest.h>

#include <cstdlib>

#include "frame_test_support.h"
#include "in_meeting_recorder_test_support.h"
#include "kestrel_test_support.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/desktop/whole_desktop_recorder.h"
#include "testing/provider_server.h"

namespace plenum {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class WholeDesktopRecorderTest : public ::testing::Test {
 protected:
  WholeDesktopRecorderTest() {
    ::setenv("XDG_RUNTIME_DIR", script_.dir().path().c_str(), 1);
    script_.setScript(test::joinsAndEndsWhenTold());
    scene_.addMicrophoneAndSpeakers();
    recorder_ = WholeDesktopRecorder::create(PlenumDesktopSdkConfig{provider_.baseUrl()}, scene_.recorderEnvironment());
  }
  ~WholeDesktopRecorderTest() override {
    recorder_.reset();
    KestrelCoreLibrary::joinShutdownThreads();
  }

  // Prepares a pseudo-meeting, starts it and waits until the core joined.
  std::string startRecording() {
    const std::string id = recorder_->prepareDesktopAudioRecording();
    EXPECT_TRUE(recorder_->startRecording(id, "upload-token-1", {}));
    EXPECT_TRUE(waitFor([&] { return scene_.events.count("recording-started") == 1; }));
    return id;
  }
  bool waitFor(const std::function<bool()>& condition) { return scene_.scheduler.runUntil(condition, 10s); }
  std::vector<std::string> lines() const { return scene_.lines("WholeDesktopRecorder"); }
  // Audio buffers the core library received.
  std::int64_t audioBuffers() const {
    std::int64_t total = 0;
    for (const auto& line : script_.trace()) {
      if (line == "on_audio_data") total += 1;
      if (line.rfind("on_audio_data x", 0) == 0) total += std::stoll(line.substr(15));
    }
    return total;
  }
  void deliver(const std::string& source, std::uint32_t channels, int blocks) {
    for (int i = 0; i < blocks; ++i) {
      const auto now = scene_.scheduler.monotonicNow().time_since_epoch();
      scene_.desktop().audioDevices().deliver(source, std::vector<float>(480 * channels, 0.25f),
                                              std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
      scene_.scheduler.advance(10ms);
    }
  }

  test::KestrelScript script_;
  qmtest::ProviderServer provider_;
  test::FrameScene scene_;
  std::shared_ptr<WholeDesktopRecorder> recorder_;
};

TEST_F(WholeDesktopRecorderTest, RecordsTheMicrophoneAndTheComputersAudioThenEndsOnceAfterTheHold) {
  for (bool systemAudioAllowed : {false, true}) {
    SCOPED_TRACE(systemAudioAllowed ? "system-audio tap" : "loopback capture");
    if (systemAudioAllowed) recorder_->setSystemAudioPermFlag();
    const std::string id = startRecording();
    auto& audio = scene_.desktop().audioDevices();
    EXPECT_EQ(audio.runningStreams("mic"), 1);
    EXPECT_EQ(audio.runningStreams("speakers.monitor"), 1);
    deliver("mic", 1, 20);
    deliver("speakers.monitor", 2, 20);

    recorder_->stopRecording("some other id");  // another meeting's stop leaves this recording alone
    EXPECT_EQ(audio.runningStreams("mic"), 1);
    recorder_->stopRecording(id);
    EXPECT_EQ(audio.runningStreams("mic"), 0);
    EXPECT_EQ(audio.runningStreams("speakers.monitor"), 0);
    ASSERT_TRUE(scene_.waitForReleasedAndEnded(recorder_->shutdownHold()));
    EXPECT_GE(audioBuffers(), 40);
    scene_.scheduler.advance(600s);
    EXPECT_EQ(scene_.events.count("recording-ended"), 1u);
    EXPECT_EQ(scene_.events.recordingLines().back(), "recording-ended " + id);
    EXPECT_EQ(lines().back(), "I LIFECYCLE: STOP RECORDING | Releasing held recorder " + id + " after done");
    EXPECT_EQ(scene_.count("WholeDesktopMeetingRecorder",
                           "W Core Audio was not requested. Perhaps the user does not have permission to use "
                           "system-audio? Aborting core audio setup and using fallback system audio capturer"),
              1u);
    scene_.events.clear();
    script_.setScript(test::joinsAndEndsWhenTold());
  }
}

TEST_F(WholeDesktopRecorderTest, ACoreStillBusyAtTheHoldsTimeOutGetsOneRecordingEndedAndNoLateDone) {
  script_.setScript({{{"do", "wait_for"}, {"call", "on_call_init"}},
                     {{"do", "bot"}, {"op", "join_call"}},
                     {{"do", "wait_for"}, {"call", "on_call_ended"}, {"timeout_ms", 0}},
                     {{"do", "wait_for"}, {"call", "never"}, {"timeout_ms", 500}},
                     {{"do", "done"}}});
  const std::string id = startRecording();
  recorder_->stopRecording(id);
  scene_.scheduler.advance(300s);
  EXPECT_EQ(scene_.events.count("recording-ended"), 1u);
  // The released recorder ended its bridge: the core's late done reaches nobody.
  ASSERT_TRUE(script_.waitFor("kestrel_shutdown_bot"));
  KestrelCoreLibrary::joinShutdownThreads();
  scene_.scheduler.advance(600s);
  EXPECT_EQ(scene_.events.count("recording-ended"), 1u);
  EXPECT_EQ(script_.count("bot.report_done"), 0u);
  EXPECT_EQ(scene_.count("WholeDesktopRecorder",
                         "I LIFECYCLE: STOP RECORDING | Emitting recording-ended for " + id +
                             " due to shutdown hold timeout"),
            1u);
}

TEST_F(WholeDesktopRecorderTest, AFailedStartLeavesNothingRegisteredAndMayBeTriedAgain) {
  recorder_ = WholeDesktopRecorder::create(PlenumDesktopSdkConfig{"http://provider.example.test"},
                                           scene_.recorderEnvironment());
  const std::string id = recorder_->prepareDesktopAudioRecording();
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      recorder_->startRecording(id, "upload-token-1", {});
      ADD_FAILURE() << "the start succeeded";
    } catch (const DesktopSdkError& error) {
      EXPECT_EQ(std::string(error.what()).find("re-record"), std::string::npos) << error.what();
    }
  }
  recorder_->stopRecording(id);
  EXPECT_EQ(lines().back(), "I LIFECYCLE: STOP RECORDING | Ignoring stopRecording for " + id +
                                " because no recording is active for Whole Desktop.");
  EXPECT_EQ(recorder_->shutdownHold().heldCount(), 0u);
  KestrelCoreLibrary::joinShutdownThreads();
  EXPECT_EQ(script_.count("kestrel_shutdown_bot"), 2u);  // both bridges ended
  EXPECT_TRUE(scene_.events.all().empty());
}

TEST_F(WholeDesktopRecorderTest, StartsRecordTheNamedPseudoMeetingOnce) {
  EXPECT_FALSE(recorder_->startRecording("never prepared", "t", {}));
  EXPECT_TRUE(lines().empty());
  const std::string older = recorder_->prepareDesktopAudioRecording();
  const std::string newer = recorder_->prepareDesktopAudioRecording();
  EXPECT_EQ(recorder_->detectedMeetingIds(), (std::vector<std::string>{older, newer}));
  EXPECT_FALSE(recorder_->startRecording("unknown", "t", {}));
  EXPECT_EQ(lines().back(), "W LIFECYCLE: START RECORDING | Skipping recording unknown -- detected meeting is " + newer);

  ASSERT_TRUE(recorder_->startRecording(older, "upload-token-1", {}));
  EXPECT_EQ(lines().back(), "W LIFECYCLE: START RECORDING | Starting recording, but the window IDs do not match! Got " +
                                older + ", wanted " + newer);
  ASSERT_TRUE(waitFor([&] { return scene_.events.count("recording-started") == 1; }));
  const auto events = scene_.events.lines();
  EXPECT_NE(std::find(events.begin(), events.end(), "recording-started " + older), events.end());
  recorder_->stopRecording(older);
  try {
    recorder_->startRecording(older, "upload-token-1", {});
    ADD_FAILURE() << "a pseudo-meeting was recorded twice";
  } catch (const DesktopSdkError& error) {
    EXPECT_STREQ(error.what(), "Trying to re-record a meeting that's already been recorded. This should never happen.");
  }
  recorder_->pauseRecording(older);  // nothing records: nothing to reach
  recorder_->uploadRecording(older);
  EXPECT_EQ(lines().back(), "W LIFECYCLE: UPLOAD RECORDING | Attempted to upload recording " + older + ". This is a NOOP");
}

TEST_F(WholeDesktopRecorderTest, StopAllForgetsThePseudoMeetingOnlyWhenItStoppedARecording) {
  const std::string kept = recorder_->prepareDesktopAudioRecording();
  recorder_->stopAllRecordings(RecordingStopReason::standard);
  const std::string id = startRecording();
  EXPECT_NE(id, kept);
  recorder_->pauseRecording(id);
  recorder_->resumeRecording(id);
  recorder_->stopAllRecordings(RecordingStopReason::error);
  EXPECT_EQ(scene_.events.count("recording-ended"), 1u);  // an error stop reports at once
  const std::string next = recorder_->prepareDesktopAudioRecording();
  recorder_->stopAllRecordings(RecordingStopReason::standard);
  EXPECT_TRUE(recorder_->startRecording(next, "upload-token-1", {}));
  ASSERT_TRUE(waitFor([&] { return scene_.events.count("recording-started") == 2; }));
  EXPECT_EQ(script_.count("on_pause_recording"), 1u);
  EXPECT_EQ(script_.count("on_resume_recording"), 1u);
}

TEST_F(WholeDesktopRecorderTest, GoingAwayEndsTheRecordingAndTellsTheHostOnce) {
  const std::string id = startRecording();
  recorder_.reset();
  EXPECT_EQ(scene_.desktop().audioDevices().runningStreams("mic"), 0);
  EXPECT_EQ(scene_.events.recordingLines().back(), "recording-ended " + id);
  KestrelCoreLibrary::joinShutdownThreads();
  scene_.scheduler.advance(600s);
  EXPECT_EQ(scene_.events.count("recording-ended"), 1u);
  EXPECT_EQ(script_.count("on_call_ended"), 1u);
}

}  // namespace
}  // namespace plenum
