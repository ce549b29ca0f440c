// The shutdown hold and the recording-ended latch on virtual time.

#include <gtest/gtest.h>

#include <thread>

#include "frame_test_support.h"
#include "plenum/core/meeting.h"
#include "plenum/frame/shutdown_hold.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

class ShutdownHoldTest : public ::testing::Test {
 protected:
  test::FrameScene scene_;
  std::shared_ptr<ShutdownHold> hold_ = ShutdownHold::create(
      {scene_.scheduler.makeQueue("test-shutdown-hold"), 300s, scene_.logger("TestRecorder")});

  // A held recording of meeting `id`; `alive` tells whether the hold still keeps it.
  struct Held {
    RecordingToken token = RecordingToken::next();
    std::shared_ptr<RecordingEndedLatch> latch;
    std::weak_ptr<int> alive;
  };
  Held holdRecording(const std::string& id) {
    Held held;
    auto meeting = std::make_shared<Meeting>(MeetingFields{"Standup", id, {}, "zoom"});
    held.latch = std::make_shared<RecordingEndedLatch>(scene_.events, meeting);
    auto recorder = std::make_shared<int>(0);
    held.alive = recorder;
    hold_->hold(held.token, {id, recorder, held.latch});
    return held;
  }
  std::vector<std::string> lines() const { return scene_.lines("TestRecorder"); }
};

TEST_F(ShutdownHoldTest, DoneReleasesQuietlyATimeOutSendsRecordingEndedOnceAndALateDoneFindsNothing) {
  auto done = holdRecording("A");
  auto timedOut = holdRecording("B");
  hold_->releaseAsync(done.token, "done");
  scene_.scheduler.advance(299s);
  EXPECT_TRUE(done.alive.expired());
  EXPECT_FALSE(timedOut.alive.expired());
  EXPECT_TRUE(scene_.events.all().empty());

  scene_.scheduler.advance(1s);
  EXPECT_TRUE(timedOut.alive.expired());
  hold_->releaseAsync(timedOut.token, "done");  // the core's report after the time-out
  scene_.scheduler.advance(600s);
  EXPECT_EQ(scene_.events.lines(), (std::vector<std::string>{"recording-ended B"}));
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "I LIFECYCLE: STOP RECORDING | Holding recorder A until done callback or timeout",
                         "I LIFECYCLE: STOP RECORDING | Holding recorder B until done callback or timeout",
                         "I LIFECYCLE: STOP RECORDING | Releasing held recorder A after done",
                         "I LIFECYCLE: STOP RECORDING | Releasing held recorder B after timeout",
                         "I LIFECYCLE: STOP RECORDING | Emitting recording-ended for B due to shutdown hold timeout"}));
}

TEST_F(ShutdownHoldTest, TwoRecordingsOfOneMeetingAreHeldApart) {
  auto first = holdRecording("A");
  auto second = holdRecording("A");
  hold_->releaseAsync(second.token, "done");
  scene_.scheduler.runUntilIdle();
  EXPECT_FALSE(first.alive.expired());
  EXPECT_EQ(hold_->heldCount(), 1u);
  scene_.scheduler.advance(300s);
  EXPECT_TRUE(first.alive.expired());
  EXPECT_EQ(scene_.events.count("recording-ended"), 1u);
}

TEST_F(ShutdownHoldTest, ARecordingThatAlreadyReportedItsEndIsNotReportedAgainOnTimeOut) {
  auto held = holdRecording("A");
  EXPECT_TRUE(held.latch->send());  // an error stop reported it at once
  scene_.scheduler.advance(300s);
  EXPECT_EQ(scene_.events.count("recording-ended"), 1u);
  EXPECT_EQ(lines().back(), "I LIFECYCLE: STOP RECORDING | Releasing held recorder A after timeout");
}

TEST_F(ShutdownHoldTest, ShutdownReleasesEveryHeldRecordingAsATimeOutAndLaterHoldsAtOnce) {
  auto a = holdRecording("A");
  auto b = holdRecording("B");
  hold_->shutdown();
  EXPECT_TRUE(a.alive.expired() && b.alive.expired());
  auto late = holdRecording("C");
  EXPECT_TRUE(late.alive.expired());
  scene_.scheduler.advance(600s);
  EXPECT_EQ(scene_.events.lines(),
            (std::vector<std::string>{"recording-ended A", "recording-ended B", "recording-ended C"}));
}

TEST(RecordingEndedLatch, SendersRacingFromManyThreadsSendOneEvent) {
  test::HostEvents events;
  auto meeting = std::make_shared<Meeting>(MeetingFields{std::nullopt, "M", {}, "whole-desktop"});
  for (int round = 0; round < 50; ++round) {
    RecordingEndedLatch latch(events, meeting);
    std::atomic<int> sent{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i) senders.emplace_back([&] { sent += latch.send(); });
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(sent.load(), 1);
  }
  EXPECT_EQ(events.count("recording-ended"), 50u);
}

}  // namespace
}  // namespace plenum
