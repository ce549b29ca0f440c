// The detectors' poll loop in virtual time: back-off while the pointer is
// idle, every tick while it moves or while recording.
#include "plenum/accessibility/poller_with_mouse_detection.h"

#include "toolkit_test_support.h"

namespace plenum::test {
namespace {

using namespace std::chrono_literals;

struct Loop {
  explicit Loop(PollerWithMouseDetection::Dependencies extra = {}) {
    extra.queue = scheduler.makeQueue("zoom+recorder-loop");
    extra.clock = &scheduler;
    extra.pointer = sim.platform.pointer;
    poller = std::make_unique<PollerWithMouseDetection>("us.zoom.xos", 1s, 60s, std::move(extra));
    sim.desktop->devices().setTimeSinceLastMovement(1h);
    poller->startPolling([this] { polls.push_back(std::chrono::duration_cast<std::chrono::seconds>(scheduler.elapsed()).count()); });
    poller->restartPolling();
    scheduler.runUntilIdle();
  }
  std::vector<long> pollsBetween(long from, long to) {
    std::vector<long> out;
    for (long p : polls) if (p >= from && p <= to) out.push_back(p);
    return out;
  }
  base::ManualScheduler scheduler;
  platform::sim::SimPlatform sim = platform::sim::create();
  std::unique_ptr<PollerWithMouseDetection> poller;
  std::vector<long> polls;
};

TEST(PollerWithMouseDetectionTest, AnIdlePointerBacksOffFromOneToSixtySeconds) {
  Loop loop;
  loop.scheduler.advance(200s);
  EXPECT_EQ(loop.polls, (std::vector<long>{1, 3, 7, 15, 31, 63, 123, 183}));
  EXPECT_EQ(loop.poller->backoff().currentPollInterval, 60s);
}

TEST(PollerWithMouseDetectionTest, MovementPollsEveryTickAndResetsTheBackoff) {
  Loop loop;
  loop.scheduler.advance(40s);
  loop.sim.desktop->devices().setTimeSinceLastMovement(500ms);
  loop.scheduler.advance(3s);
  EXPECT_EQ(loop.pollsBetween(41, 43), (std::vector<long>{41, 42, 43}));
  EXPECT_EQ(loop.poller->backoff().currentPollInterval, 1s);
  loop.sim.desktop->devices().setTimeSinceLastMovement(1s);  // exactly the window: idle
  loop.scheduler.advance(10s);
  EXPECT_EQ(loop.pollsBetween(44, 53), (std::vector<long>{44, 46, 50}));
}

TEST(PollerWithMouseDetectionTest, RecordingPollsEveryTickAndEnablingResets) {
  Loop loop;
  loop.scheduler.advance(20s);
  auto before = loop.poller->backoff();
  loop.poller->disableBackoff();
  loop.scheduler.advance(3s);
  EXPECT_EQ(loop.pollsBetween(21, 23), (std::vector<long>{21, 22, 23}));
  EXPECT_EQ(loop.poller->backoff().currentPollInterval, before.currentPollInterval);
  EXPECT_EQ(loop.poller->backoff().nextPollEarliest, before.nextPollEarliest);
  loop.poller->enableBackoff();
  loop.scheduler.advance(1s);
  EXPECT_EQ(loop.pollsBetween(24, 24), (std::vector<long>{24}));
}

TEST(PollerWithMouseDetectionTest, SuspendRestartAndRelease) {
  Loop loop;
  loop.scheduler.advance(20s);
  loop.poller->suspendPolling();
  loop.scheduler.advance(50s);
  EXPECT_TRUE(loop.pollsBetween(21, 69).empty());
  loop.poller->restartPolling();
  loop.scheduler.advance(1s);
  // The missed tick comes at once, and polls: restarting resets the back-off.
  EXPECT_EQ(loop.pollsBetween(70, 71), (std::vector<long>{70}));
  loop.poller.reset();
  loop.scheduler.advance(300s);
  EXPECT_TRUE(loop.pollsBetween(72, 400).empty()) << "releasing the poller cancels its timer";
}

TEST(PollerWithMouseDetectionTest, TestModeReadsTheHarnessIdleTime) {
  std::optional<std::int64_t> idleMs;
  Loop loop({.testMode = true, .testMouseIdleMs = [&] { return idleMs; }});
  struct Case {
    std::optional<std::int64_t> idle;
    bool active;
  };
  for (auto c : {Case{999, true}, Case{1000, false}, Case{-1, false}, Case{std::nullopt, false}}) {
    idleMs = c.idle;
    EXPECT_EQ(loop.poller->isUserRecentlyActive(1s), c.active) << c.idle.value_or(-99);
  }
}

}  // namespace
}  // namespace plenum::test
