// The poll driver in a detector of the frame's shape (strand, presence,
// slot, hold) on virtual time: idle passes stretch to one a minute, only a
// recording's start and end change the back-off, a failed start restores
// it, and the checks that open a pass.

#include <gtest/gtest.h>

#include "frame_test_support.h"
#include "platform/sim/devices.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/frame/detector_strand.h"
#include "plenum/frame/meeting_presence.h"
#include "plenum/frame/poll_driver.h"
#include "plenum/frame/recording_slot.h"
#include "plenum/frame/shutdown_hold.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
using test::FakeRecorder;

// A detector as the platforms compose one; its windows and signals are set
// by the test.
struct ScriptedDetector {
  explicit ScriptedDetector(test::FrameScene& scene)
      : scene(scene),
        strand(scene.scheduler.makeQueue("test-recorder")),
        hold(ShutdownHold::create({scene.scheduler.makeQueue("test-shutdown-hold"), 10s, scene.logger("Test")})),
        presence(scene.events, "test"),
        poll(PollDriver::Options{"com.example.meet", "Meet", "meet", scene.logger("Test"), strand.queue(),
                                 &scene.scheduler, std::chrono::seconds(1), std::chrono::seconds(60),
                                 scene.sim.platform.pointer, false, {},
                                 [this] { return enteringSleep; },
                                 [this] { return running ? std::optional<int>(42) : std::nullopt; },
                                 [this] { return !micOn; }}) {
    poll.start([this] {
      ++ticks;
      pass();
    });
    poll.restart();
    scene.scheduler.runUntilIdle();
  }

  void pass() {
    auto running = poll.begin(presence.detected() != nullptr);
    if (!running) return;
    ++fullPasses;
    if (presence.detected()) presence.addWindowIds(windows);
    const bool open = poll.logOpenState(false, !windows.empty(), micOn);
    switch (presence.verdict(!windows.empty(), open)) {
      case MeetingPresence::Verdict::close:
        slot.stop(*hold, RecordingStopReason::meetingClosed);
        presence.close();
        break;
      case MeetingPresence::Verdict::detect: presence.detect({std::nullopt, "", windows, ""}); break;
      case MeetingPresence::Verdict::keep: break;
    }
  }

  // Starts recording the detected meeting; `fails`: the recorder's start throws.
  void startRecording(bool fails) {
    strand.call([&] {
      auto meeting = presence.detected();
      auto recorder = std::make_shared<FakeRecorder>();
      recorder->endedLatch = std::make_shared<RecordingEndedLatch>(scene.events, meeting);
      slot.start({RecordingToken::next(), meeting, recorder},
                 [fails](FakeRecorder&) {
                   if (fails) throw DesktopSdkError("no call setup");
                 },
                 [](FakeRecorder&) {});
    });
  }

  std::vector<long> ticksIn(base::Duration span) {
    std::vector<long> at;
    const auto end = scene.scheduler.elapsed() + span;
    while (scene.scheduler.elapsed() < end) {
      const int before = ticks;
      scene.scheduler.advance(1s);
      if (ticks != before) at.push_back(std::chrono::duration_cast<std::chrono::seconds>(scene.scheduler.elapsed()).count());
    }
    return at;
  }

  test::FrameScene& scene;
  DetectorStrand strand;
  std::shared_ptr<ShutdownHold> hold;
  MeetingPresence presence;
  PollDriver poll;
  RecordingSlot<FakeRecorder> slot{[this](bool recording) { poll.recordingActive(recording); }};
  std::vector<std::string> windows;
  bool micOn = false, running = true, enteringSleep = false;
  int ticks = 0, fullPasses = 0;
};

class PollDriverTest : public ::testing::Test {
 protected:
  PollDriverTest() { scene_.desktop().devices().setTimeSinceLastMovement(1h); }
  std::vector<std::string> lines() const { return scene_.lines("Test"); }
  test::FrameScene scene_;
};

TEST_F(PollDriverTest, IdlePassesStretchToOneAMinuteAndClosingNothingKeepsTheBackOff) {
  ScriptedDetector detector(scene_);
  EXPECT_EQ(detector.ticksIn(200s), (std::vector<long>{1, 3, 7, 15, 31, 63, 123, 183}));
  EXPECT_EQ(detector.poll.backoff().currentPollInterval, 60s);
  // The microphone is off: a full pass (and its close path) once a minute only.
  EXPECT_EQ(detector.fullPasses, 3);
  EXPECT_EQ(scene_.count("Test", "D Polling meet for meeting..."), 3u);
  EXPECT_EQ(scene_.count("Test", "I meetOpenSomewhere: false windows: false AX: false micOpen: false"), 1u);
  EXPECT_TRUE(scene_.events.all().empty());
}

TEST_F(PollDriverTest, OnlyARecordingsStartAndEndChangeTheBackOffAndAFailedStartRestoresIt) {
  ScriptedDetector detector(scene_);
  detector.windows = {"7"};
  scene_.desktop().devices().setTimeSinceLastMovement(0s);  // the user is at the machine
  detector.ticksIn(61s);  // the microphone is off: the first full pass comes after a minute
  ASSERT_TRUE(detector.presence.detected());
  const std::string id = detector.presence.detected()->meetingId();
  scene_.desktop().devices().setTimeSinceLastMovement(1h);
  detector.ticksIn(100s);
  ASSERT_EQ(detector.poll.backoff().currentPollInterval, 60s);

  EXPECT_THROW(detector.startRecording(/*fails=*/true), DesktopSdkError);
  EXPECT_FALSE(detector.slot.active());
  scene_.scheduler.runUntilIdle();
  const auto restored = detector.poll.backoff();
  EXPECT_TRUE(restored.shouldBackoff);
  EXPECT_EQ(restored.currentPollInterval, 1s);
  const long t = std::chrono::duration_cast<std::chrono::seconds>(scene_.scheduler.elapsed()).count();
  EXPECT_EQ(detector.ticksIn(8s), (std::vector<long>{t + 1, t + 3, t + 7}));

  detector.startRecording(/*fails=*/false);
  EXPECT_EQ(detector.ticksIn(5s).size(), 5u) << "every tick polls while recording";
  detector.windows.clear();  // the meeting ends: two passes without windows close it
  detector.ticksIn(2s);
  EXPECT_FALSE(detector.slot.active());
  EXPECT_EQ(detector.hold->heldCount(), 1u);
  const long u = std::chrono::duration_cast<std::chrono::seconds>(scene_.scheduler.elapsed()).count();
  EXPECT_EQ(detector.ticksIn(8s), (std::vector<long>{u + 1, u + 3, u + 7}));
  EXPECT_EQ(scene_.events.lines(), (std::vector<std::string>{"meeting-detected " + id, "meeting-closed " + id}));
}

TEST_F(PollDriverTest, APassOpensOnlyWhenTheMachineIsAwakeThePlatformRunsAndSomethingMayHaveChanged) {
  struct Case {
    const char* name;
    bool enteringSleep, running, micOn, detected;
    bool secondPassFull;
    const char* line;  // the skip line, if any
  };
  const Case cases[] = {
      {"entering sleep", true, true, false, false, false, "I Skipping poll while system is entering sleep"},
      {"not running", false, false, false, false, false, "D Meet is not running, skipping poll"},
      {"idle", false, true, false, false, false, nullptr},
      {"microphone on", false, true, true, false, true, nullptr},
      {"meeting detected", false, true, false, true, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FrameScene scene;
    ScriptedDetector detector(scene);
    scene.scheduler.advance(61s);  // the first full pass is due
    detector.enteringSleep = c.enteringSleep;
    detector.running = c.running;
    detector.micOn = c.micOn;
    if (c.detected) {
      detector.windows = {"9"};
      detector.strand.call([&] { detector.presence.detect({}, false); });
    }
    const int before = detector.fullPasses;
    detector.strand.call([&] { detector.pass(); });
    detector.strand.call([&] { detector.pass(); });
    EXPECT_EQ(detector.fullPasses - before, c.secondPassFull ? 2 : (c.line ? 0 : 1));
    if (c.line) {
      EXPECT_EQ(scene.lines("Test").back(), c.line);
    }
  }
}

}  // namespace
}  // namespace plenum
