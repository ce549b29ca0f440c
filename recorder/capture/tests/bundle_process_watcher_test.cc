// The process watcher on the simulated desktop: which instance becomes
// current, helpers, exits reported once, restart after stop, bounded
// history.
#include "plenum/capture/bundle_process_watcher.h"

#include <gtest/gtest.h>

#include "capture_test_support.h"

namespace plenum {
namespace {

using Clock = std::chrono::system_clock;

platform::ProcessInfo meeting(int pid, std::optional<int> startedMinutesAgo, int parent = 1) {
  platform::ProcessInfo process{pid, parent, "zoom", "zoom", "/opt/zoom/zoom", std::nullopt};
  if (startedMinutesAgo) process.startTime = Clock::time_point(std::chrono::hours(1000)) -
                                             std::chrono::minutes(*startedMinutesAgo);
  return process;
}

class BundleProcessWatcherTest : public ::testing::Test {
 protected:
  std::shared_ptr<BundleProcessWatcher> watcher() {
    auto watcher = BundleProcessWatcher::create(environment, "zoom", scene.scheduler.makeQueue("zoom-bundle-observer"));
    watcher->onStarted([this](int pid, std::optional<std::string> name, std::optional<std::string> executable) {
      events.push_back("started " + std::to_string(pid) + " " + name.value_or("-") + " " + executable.value_or("-"));
    });
    watcher->onTerminated([this](int pid) { events.push_back("terminated " + std::to_string(pid)); });
    return watcher;
  }
  platform::sim::ProcessTable& processes() { return scene.desktop().processes(); }

  test::CaptureScene scene;
  CaptureEnvironment environment = scene.environment();
  std::vector<std::string> events;
};

TEST_F(BundleProcessWatcherTest, PicksTheFrontmostElseTheLatestInstanceAndIgnoresHelpers) {
  processes().launch(meeting(100, 30));
  processes().launch(meeting(200, 5));
  processes().launch(meeting(300, std::nullopt));
  processes().launch(meeting(400, 1, 200));  // a helper of 200
  {
    auto latest = watcher();
    latest->start();
    EXPECT_EQ(latest->getPID(), 200);
  }
  scene.desktop().launch({100, "zoom", "Zoom"});
  scene.desktop().bringToFront(100);
  auto front = watcher();
  front->start();
  EXPECT_EQ(front->getPID(), 100);
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"started 200 zoom /opt/zoom/zoom", "started 100 zoom /opt/zoom/zoom"}));

  // Other applications, and helpers, never become current.
  processes().exit(100);
  processes().launch({500, 1, "chromium", "chromium", "/usr/lib/chromium/chromium", std::nullopt});
  processes().launch(meeting(600, 0, 200));
  EXPECT_FALSE(front->isOnline());
}

TEST_F(BundleProcessWatcherTest, ReportsTheExitOnceAndTakesTheNextLaunch) {
  processes().launch(meeting(100, 30));
  processes().launch(meeting(200, 40));
  auto watch = watcher();
  watch->start();
  watch->start();  // a second start changes nothing
  ASSERT_EQ(watch->getPID(), 100);
  EXPECT_EQ(processes().exitWatches(), 1);
  // The exit watch and the exit event both announce it; reported once.
  processes().exit(100);
  EXPECT_FALSE(watch->isOnline());
  EXPECT_EQ(watch->getPID(), std::nullopt);  // 200 still runs, but only a launch makes it current
  processes().launch(meeting(700, 0));
  EXPECT_EQ(watch->getPID(), 700);
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"started 100 zoom /opt/zoom/zoom", "terminated 100",
                                              "started 700 zoom /opt/zoom/zoom"}));

  // Stop forgets without reporting; a new start takes the same process again.
  watch->stop();
  EXPECT_FALSE(watch->isOnline());
  EXPECT_EQ(processes().exitWatches(), 0);
  watch->start();
  EXPECT_EQ(watch->getPID(), 700);
  EXPECT_EQ(watch->getPIDHistorySnapshot(), (std::vector<int>{100, 700, 700}));
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(events.back(), "started 700 zoom /opt/zoom/zoom");
  EXPECT_EQ(events.size(), 4u);
}

TEST_F(BundleProcessWatcherTest, TwoBrowsersRunningOneProgramNameAreToldApartByWhereTheProgramLies) {
  // Both run a program named "chrome": the stable one from its folder, the
  // beta (started later, with a helper of its own) from another.
  processes().launch({100, 1, "chrome", "chrome", "/opt/google/chrome/chrome", Clock::time_point(std::chrono::hours(1))});
  processes().launch(
      {200, 1, "chrome", "chrome", "/opt/google/chrome-beta/chrome", Clock::time_point(std::chrono::hours(2))});
  processes().launch(
      {201, 200, "chrome", "chrome", "/opt/google/chrome-beta/chrome", Clock::time_point(std::chrono::hours(3))});
  auto queue = scene.scheduler.makeQueue("browsers");
  auto stable = BundleProcessWatcher::create(environment, "chrome", queue, {"/opt/google/chrome/"});
  auto beta = BundleProcessWatcher::create(environment, "chrome", queue, {"/opt/google/chrome-beta/"});
  stable->start();
  beta->start();
  EXPECT_EQ(stable->getPID(), 100);
  EXPECT_EQ(beta->getPID(), 200);
  // The stable browser's exit leaves it offline; the beta's later launches
  // are not its own.
  processes().exit(100);
  processes().launch({300, 1, "chrome", "chrome", "/opt/google/chrome-beta/chrome", std::nullopt});
  EXPECT_FALSE(stable->isOnline());
  EXPECT_EQ(beta->getPID(), 200);
  processes().launch({400, 1, "chrome", "chrome", "/opt/google/chrome/chrome", std::nullopt});
  EXPECT_EQ(stable->getPID(), 400);
  scene.scheduler.runUntilIdle();
}

TEST_F(BundleProcessWatcherTest, KeepsOnlyTheLatestProcessIds) {
  auto watch = watcher();
  watch->start();
  const int launches = static_cast<int>(BundleProcessWatcher::kMaxHistory) + 44;
  for (int pid = 1000; pid < 1000 + launches; ++pid) {
    processes().launch(meeting(pid, 0));
    processes().exit(pid);
  }
  auto history = watch->getPIDHistorySnapshot();
  ASSERT_EQ(history.size(), BundleProcessWatcher::kMaxHistory);
  EXPECT_EQ(history.front(), 1044);
  EXPECT_EQ(history.back(), 1000 + launches - 1);
}

}  // namespace
}  // namespace plenum
