// The recording commands: each line of the text families as the detectors
// write them; a recording's error report stops every recording only while
// its detector lives; a start never drops a recording still running.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame_test_support.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/frame/recording_commands.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

TEST(RecordingCommandLines, CommonAndKindTextsAreTheDetectorsOwn) {
  struct Case {
    RecordingCommandLines lines;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {RecordingCommandLines::common("Zoom"),
       {"I LIFECYCLE: STOP RECORDING | Ignoring stopRecording for A because no recording is active for Zoom.",
        "I LIFECYCLE: STOP RECORDING | stopRecording called, stopping Zoom recording for A...",
        "W LIFECYCLE: UPLOAD RECORDING | Attempted to upload recording A. This is a NOOP",
        "W LIFECYCLE: START RECORDING | Skipping recording A -- detected meetings are [B]",
        "E LIFECYCLE: START RECORDING | Trying to re-record a meeting that's already been recorded. This should never "
        "happen.",
        "E LIFECYCLE: START RECORDING | The window IDs do not match! Got A, wanted B",
        "W LIFECYCLE: START RECORDING | Attempted to start a recording with no open windows! This might be okay if "
        "the Zoom window is on a different desktop.",
        "I LIFECYCLE: START RECORDING | Starting recording of A",
        "I LIFECYCLE: STOP RECORDING | Meeting window closed, stopping recording..."}},
      {RecordingCommandLines::ofKind("Teams web"),
       {"I LIFECYCLE: STOP RECORDING | Ignoring stopRecording for A because no Teams web recording is active.",
        "I LIFECYCLE: STOP RECORDING | stopRecording called, stopping Teams web recording for A...",
        "W LIFECYCLE: UPLOAD RECORDING | Attempted to upload Teams web recording A. This is a NOOP",
        "W LIFECYCLE: START RECORDING | Skipping Teams web recording A -- detected meetings are [B]",
        "E LIFECYCLE: START RECORDING | Trying to re-record a Teams web meeting that's already been recorded.",
        "E LIFECYCLE: START RECORDING | The Teams web window IDs do not match! Got A, wanted B",
        "W LIFECYCLE: START RECORDING | Attempted to start a Teams web recording with no open windows.",
        "I LIFECYCLE: START RECORDING | Starting Teams web recording of A",
        "I LIFECYCLE: STOP RECORDING | Teams web meeting closed, stopping recording..."}},
      {RecordingCommandLines::common("Whole Desktop").withStopLine("whole-desktop"),
       {"I LIFECYCLE: STOP RECORDING | Ignoring stopRecording for A because no recording is active for Whole Desktop.",
        "I LIFECYCLE: STOP RECORDING | Stopping whole-desktop recording on A",
        "W LIFECYCLE: UPLOAD RECORDING | Attempted to upload recording A. This is a NOOP",
        "W LIFECYCLE: START RECORDING | Skipping recording A -- detected meetings are [B]",
        "E LIFECYCLE: START RECORDING | Trying to re-record a meeting that's already been recorded. This should never "
        "happen.",
        "E LIFECYCLE: START RECORDING | The window IDs do not match! Got A, wanted B",
        "W LIFECYCLE: START RECORDING | Attempted to start a recording with no open windows! This might be okay if "
        "the Zoom window is on a different desktop.",
        "I LIFECYCLE: START RECORDING | Starting recording of A",
        "I LIFECYCLE: STOP RECORDING | Meeting window closed, stopping recording..."}},
  };
  for (const auto& c : cases) {
    test::FrameScene scene;
    const auto logger = scene.logger("Test");
    // A refusal's message is its logged text.
    auto refusal = [&](const std::function<void()>& refuse) {
      try {
        refuse();
        ADD_FAILURE() << "no refusal";
      } catch (const DesktopSdkError& error) {
        EXPECT_EQ("E LIFECYCLE: START RECORDING | " + std::string(error.what()), scene.lines("Test").back());
      }
    };
    c.lines.stopIgnored(logger, "A");
    c.lines.stopCalled(logger, "A");
    c.lines.uploadNoop(logger, "A");
    c.lines.skipStart(logger, "A", "[B]");
    refusal([&] { c.lines.refuseReRecording(logger); });
    refusal([&] { c.lines.refuseWindowIdMismatch(logger, "A", "B"); });
    c.lines.warnNoOpenWindows(logger, "Zoom");
    c.lines.starting(logger, "A");
    c.lines.meetingClosed(logger);
    EXPECT_EQ(scene.lines("Test"), c.expected);
  }
}

// An in-meeting recorder as record() starts it.
struct StartedRecorder : test::FakeRecorder {
  void start(bool systemAudio) { calls.push_back(systemAudio ? "start with system audio" : "start"); }
  void abandon() { calls.push_back("abandon"); }
};

// The parts of a detector the commands work over.
struct Detector {
  explicit Detector(test::FrameScene& scene)
      : strand(scene.scheduler.makeQueue("test-recorder")),
        hold(ShutdownHold::create({scene.scheduler.makeQueue("test-shutdown-hold"), 300s, scene.logger("Test")})),
        commands({strand, scene.logger("Test"), hold, slot, RecordingCommandLines::common("Test"),
                  [this] { slot.stop(*hold, RecordingStopReason::standard); },
                  [this] { closes.push_back("close"); }}) {}

  DetectorStrand strand;
  std::shared_ptr<ShutdownHold> hold;
  RecordingSlot<StartedRecorder> slot;
  RecordingCommands<StartedRecorder> commands;
  std::vector<std::string> closes;
};

class RecordingCommandsTest : public ::testing::Test {
 protected:
  // Records meeting `id` on the detector's strand; returns the recorder and
  // keeps its reports in `reports_`.
  std::shared_ptr<StartedRecorder> record(const std::string& id) {
    auto meeting = std::make_shared<Meeting>(MeetingFields{std::nullopt, id, {}, "zoom"});
    auto recorder = std::make_shared<StartedRecorder>();
    recorder->endedLatch = std::make_shared<RecordingEndedLatch>(scene_.events, meeting);
    detector_->strand.call([&] {
      detector_->commands.record(detector_, meeting, [&](RecorderReports reports) {
        reports_ = std::move(reports);
        return recorder;
      });
    });
    return recorder;
  }

  test::FrameScene scene_;
  std::shared_ptr<Detector> detector_ = std::make_shared<Detector>(scene_);
  RecorderReports reports_;
};

TEST_F(RecordingCommandsTest, AnErrorReportStopsEveryRecordingOnlyWhileTheDetectorLives) {
  detector_->commands.setSystemAudioPermFlag();
  auto recorder = record("A");
  reports_.onError();
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"start with system audio", "end error"}));
  EXPECT_EQ(detector_->closes, (std::vector<std::string>{"close"}));

  auto second = record("B");
  auto onError = reports_.onError;
  std::weak_ptr<Detector> gone = detector_;
  detector_.reset();  // ends nothing itself: the recording stays active in the dropped slot
  EXPECT_TRUE(gone.expired());
  onError();
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(second->calls, (std::vector<std::string>{"start with system audio"}));
}

TEST_F(RecordingCommandsTest, AStartWhileARecordingRunsHoldsAndEndsItFirst) {
  auto first = record("A");
  auto second = record("B");
  EXPECT_EQ(first->calls, (std::vector<std::string>{"start", "end standard"}));
  EXPECT_EQ(detector_->hold->heldCount(), 1u);
  EXPECT_TRUE(detector_->slot.isRecording("B"));
  EXPECT_TRUE(detector_->closes.empty());  // a stop, not a close

  detector_->commands.stopRecording("A");  // names the stopped one: nothing
  EXPECT_EQ(second->calls, (std::vector<std::string>{"start"}));
  detector_->commands.stopRecording("B");
  EXPECT_EQ(second->calls, (std::vector<std::string>{"start", "end standard"}));
  EXPECT_EQ(detector_->hold->heldCount(), 2u);
}

}  // namespace
}  // namespace plenum
