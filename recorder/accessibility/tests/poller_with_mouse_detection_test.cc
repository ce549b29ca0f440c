// The detectors' poll loop in virtual time: back-off while the pointer is
// idle, every tick while it moves or while recording.
#include "plenum/accessibility/poller_with_mouse_detection.h"

#include <atomic>
#include <future>
#include <thread>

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

// True when every thread of `pool` (of `threads` threads) takes a task within
// a bound far beyond any machine's load: a thread stuck for good fails it.
bool allThreadsAnswer(base::ThreadPool& pool, int threads) {
  auto arrived = std::make_shared<std::atomic<int>>(0);
  auto all = std::make_shared<std::promise<void>>();
  auto allArrived = all->get_future().share();
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  auto left = std::make_shared<std::atomic<int>>(threads);
  for (int i = 0; i < threads; ++i) {
    pool.async([=] {
      if (arrived->fetch_add(1) + 1 == threads) all->set_value();
      // Each task holds its thread until all have one: only then are all
      // the threads free at once.
      if (allArrived.wait_for(60s) != std::future_status::ready) return;
      if (left->fetch_sub(1) == 1) done->set_value();
    });
  }
  return finished.wait_for(90s) == std::future_status::ready;
}

TEST(PollerWithMouseDetectionTest, PollersStoppedAndDroppedWhileTickingNeverHoldAThreadForGood) {
  // The detectors' shape under real time, many times over: six pollers own
  // their loops' queues and tick every millisecond; each is stopped (the
  // stop's closure holds the poller's state) while its owner lets it go, so
  // the last reference, and with it the queue, may go on the queue's own
  // strand with the loop's timer pending. The queues run on a pool of their
  // own, so a thread stuck in a queue's destruction shows; it is never
  // joined (a stuck thread could not be).
  constexpr int kThreads = 3;
  auto* pool = new base::ThreadPool(kThreads);
  auto sim = platform::sim::create();
  sim.desktop->devices().setTimeSinceLastMovement(0s);  // every tick polls
  std::atomic<int> polls{0};
  for (int round = 0; round < 60; ++round) {
    std::vector<std::unique_ptr<PollerWithMouseDetection>> pollers;
    for (int i = 0; i < 6; ++i) {
      PollerWithMouseDetection::Dependencies deps;
      deps.queue = std::make_shared<base::SerialQueue>("stress+recorder-loop", *pool);
      deps.pointer = sim.platform.pointer;
      auto poller = std::make_unique<PollerWithMouseDetection>("com.example.stress", 1ms, 60s, std::move(deps));
      poller->startPolling([&polls] { polls.fetch_add(1); });
      poller->restartPolling();
      pollers.push_back(std::move(poller));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(round * 50));  // vary where the timers stand
    for (auto& poller : pollers) poller->stopPolling();
    pollers.clear();
    ASSERT_TRUE(allThreadsAnswer(*pool, kThreads)) << "a queue's destruction held a thread, round " << round;
  }
  EXPECT_GT(polls.load(), 0);
}

}  // namespace
}  // namespace plenum::test
