// How an in-meeting recording ends, with the stand-in core library and
// virtual time: its loops run only while the recording routes and its owner
// lives; the end takes the platform's devices out on the strand, takes the
// close dump on the caller's thread, and ends the devices afterwards on the
// strand, in order, once.

#include <gtest/gtest.h>

#include "frame_test_support.h"
#include "kestrel_test_support.h"
#include "plenum/capture/capture_protocols.h"
#include "plenum/frame/recorder_loops.h"
#include "plenum/frame/recording_end.h"
#include "plenum/frame/recording_session.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

class RecordingEndTest : public ::testing::Test {
 protected:
  RecordingEndTest() {
    auto meeting = std::make_shared<Meeting>(MeetingFields{"Standup", "M-1", {}, "zoom"});
    session_ = RecordingSession::create(scene_.recorderEnvironment(),
                                        {meeting, PlenumDesktopSdkConfig{"https://api.example.test"}, "token", {},
                                         "zoom", std::nullopt, "test-meeting-recorder",
                                         scene_.logger("TestMeetingRecorder"), {}, {}});
  }
  ~RecordingEndTest() override {
    session_.reset();
    scene_.scheduler.runUntilIdle();
    KestrelCoreLibrary::joinShutdownThreads();
  }

  test::KestrelScript script_;
  test::FrameScene scene_;
  std::shared_ptr<RecordingSession> session_;
};

struct Stepper {
  int steps = 0;
  void step() { ++steps; }
};

TEST_F(RecordingEndTest, LoopsStepWhileTheRecordingRoutesAndTheirOwnerLives) {
  auto owner = std::make_shared<Stepper>();
  auto dropped = std::make_shared<Stepper>();
  session_->router()->start();
  RecorderLoops loops(*session_);
  loops.start(std::weak_ptr<Stepper>(owner), 1s, &Stepper::step);
  loops.start(std::weak_ptr<Stepper>(dropped), 1s, &Stepper::step);
  scene_.scheduler.advance(2500ms);
  EXPECT_EQ(owner->steps, 2);
  EXPECT_EQ(dropped->steps, 2);
  const std::weak_ptr<Stepper> gone = dropped;
  dropped.reset();
  scene_.scheduler.advance(1s);
  EXPECT_EQ(owner->steps, 3);
  EXPECT_TRUE(gone.expired());

  session_->router()->stop();  // the recording ended before stop()
  scene_.scheduler.advance(5s);
  EXPECT_EQ(owner->steps, 3);

  session_->router()->start();
  RecorderLoops stopped(*session_);
  stopped.start(std::weak_ptr<Stepper>(owner), 1s, &Stepper::step);
  scene_.scheduler.advance(1s);
  stopped.stop();
  scene_.scheduler.advance(5s);
  EXPECT_EQ(owner->steps, 4);
}

struct NamedCapturer final : MediaCapturer {
  NamedCapturer(std::vector<std::string>& calls, std::string name) : calls(calls), name(std::move(name)) {}
  void start() override {}
  void end() override { calls.push_back(name); }
  std::vector<std::string>& calls;
  const std::string name;
};

TEST_F(RecordingEndTest, TheDumpIsTakenOnTheCallersThreadAndTheDevicesEndAfterwardsOnTheStrandOnce) {
  std::vector<std::string> calls;
  const MeetingRecordingEnd end{"TestMeetingRecorder",
                                [&] {
                                  calls.push_back("take out");
                                  RecorderDevices devices;
                                  devices.endFirst = [&] { calls.push_back("watch"); };
                                  devices.capturers = {std::make_shared<NamedCapturer>(calls, "window"),
                                                       std::make_shared<NamedCapturer>(calls, "system audio")};
                                  return devices;
                                },
                                [&] { calls.push_back("close dump"); }};
  EXPECT_TRUE(endMeetingRecording(*session_, RecordingStopReason::standard, end));
  EXPECT_EQ(calls, (std::vector<std::string>{"take out", "close dump"})) << "the caller does not wait for devices";
  EXPECT_TRUE(scene_.logged("TestMeetingRecorder", "I Ending TestMeetingRecorder"));
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(calls, (std::vector<std::string>{"take out", "close dump", "watch", "window", "system audio"}));

  EXPECT_FALSE(endMeetingRecording(*session_, RecordingStopReason::standard, end));
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(calls.size(), 5u);
}

}  // namespace
}  // namespace plenum
