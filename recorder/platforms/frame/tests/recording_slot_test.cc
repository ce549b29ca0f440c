// The recording slot: a failed start leaves nothing behind; stops hold and
// end the active recording by its own token; commands naming another
// meeting leave it alone; the activity listener hears only starts and ends.

#include <gtest/gtest.h>

#include "frame_test_support.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/frame/recording_slot.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

using test::FakeRecorder;

class RecordingSlotTest : public ::testing::Test {
 protected:
  RecordingSlot<FakeRecorder>::Recording recording(const std::string& id) {
    auto meeting = std::make_shared<Meeting>(MeetingFields{std::nullopt, id, {}, "whole-desktop"});
    auto recorder = std::make_shared<FakeRecorder>();
    recorder->endedLatch = std::make_shared<RecordingEndedLatch>(scene_.events, meeting);
    return {RecordingToken::next(), meeting, recorder};
  }

  test::FrameScene scene_;
  std::vector<bool> activity_;
  RecordingSlot<FakeRecorder> slot_{[this](bool recording) { activity_.push_back(recording); }};
  std::shared_ptr<ShutdownHold> hold_ =
      ShutdownHold::create({scene_.scheduler.makeQueue("hold"), 300s, scene_.logger("Test")});
};

TEST_F(RecordingSlotTest, AFailedStartIsTakenOutAbandonedAndReported) {
  auto failing = recording("A");
  auto recorder = failing.recorder;
  bool abandoned = false;
  EXPECT_THROW(slot_.start(
                   failing, [](FakeRecorder&) { throw DesktopSdkError("invalid upload token"); },
                   [&](FakeRecorder& r) { abandoned = (&r == recorder.get()); }),
               DesktopSdkError);
  EXPECT_TRUE(abandoned);
  EXPECT_FALSE(slot_.active());
  EXPECT_FALSE(slot_.wasRecorded("A"));  // the host may try again
  EXPECT_EQ(activity_, (std::vector<bool>{true, false}));
  EXPECT_FALSE(slot_.stop(*hold_, RecordingStopReason::standard));
  EXPECT_EQ(hold_->heldCount(), 0u);
  EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(RecordingSlotTest, AStopHoldsAndEndsTheActiveRecordingAndTheMeetingStaysRecorded) {
  auto started = recording("A");
  slot_.start(started, [](FakeRecorder&) {}, [](FakeRecorder&) { FAIL(); });
  EXPECT_TRUE(slot_.isRecording("A"));
  slot_.pause();
  slot_.resume();
  EXPECT_TRUE(slot_.stop(*hold_, RecordingStopReason::error));
  EXPECT_FALSE(slot_.active());
  EXPECT_TRUE(slot_.wasRecorded("A"));
  EXPECT_EQ(started.recorder->calls, (std::vector<std::string>{"pause", "resume", "end error"}));
  EXPECT_EQ(hold_->heldCount(), 1u);
  EXPECT_EQ(activity_, (std::vector<bool>{true, false}));
  slot_.pause();  // nothing active: nothing to reach
  EXPECT_EQ(started.recorder->calls.size(), 3u);
}

// The host's stop, pause and resume name a meeting: only the recording of
// that meeting hears them.
TEST_F(RecordingSlotTest, CommandsNamingAnotherMeetingLeaveTheRecordingAlone) {
  auto started = recording("A");
  slot_.start(started, [](FakeRecorder&) {}, [](FakeRecorder&) { FAIL(); });
  EXPECT_FALSE(slot_.pause("B"));
  EXPECT_FALSE(slot_.resume("B"));
  EXPECT_FALSE(slot_.stop(*hold_, RecordingStopReason::standard, "B"));
  EXPECT_TRUE(slot_.isRecording("A"));
  EXPECT_TRUE(started.recorder->calls.empty());
  EXPECT_EQ(hold_->heldCount(), 0u);

  EXPECT_TRUE(slot_.pause("A"));
  EXPECT_TRUE(slot_.resume("A"));
  EXPECT_TRUE(slot_.stop(*hold_, RecordingStopReason::standard, "A"));
  EXPECT_EQ(started.recorder->calls, (std::vector<std::string>{"pause", "resume", "end standard"}));
  EXPECT_FALSE(slot_.pause("A"));  // stopped: nothing to reach
  EXPECT_EQ(activity_, (std::vector<bool>{true, false}));
}

TEST_F(RecordingSlotTest, OnlyRecentRecordingsAreRemembered) {
  auto first = recording("first");
  slot_.start(first, [](FakeRecorder&) {}, [](FakeRecorder&) {});
  for (std::size_t i = 0; i < RecordingSlot<FakeRecorder>::kRememberedRecordings; ++i) {
    slot_.stop(*hold_, RecordingStopReason::standard);
    slot_.start(recording("m" + std::to_string(i)), [](FakeRecorder&) {}, [](FakeRecorder&) {});
  }
  EXPECT_FALSE(slot_.wasRecorded("first"));
  EXPECT_TRUE(slot_.wasRecorded("m0"));
}

}  // namespace
}  // namespace plenum
