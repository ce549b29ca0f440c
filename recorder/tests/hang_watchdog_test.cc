// The hang watchdog in virtual time, over lines of work whose tasks the test
// marks itself.
#include "plenum/logging/hang_watchdog.h"

#include <gtest/gtest.h>

#include "base/manual_scheduler.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
using Scope = base::TaskActivity::Scope;

TEST(HangWatchdog, ReportsATaskRunningPastTheThresholdOncePerStalledThread) {
  base::ManualScheduler time;
  std::vector<HangWatchdog::Stall> reported;
  int refuse = 0;  // reports refused before the next is taken
  auto watchdog = HangWatchdog::start(
      {std::shared_ptr<base::Executor>(&time, [](base::Executor*) {}), &time, 10s, 1s,
       PlenumLogger(std::make_shared<LogContext>(nullptr, nullptr), "PlenumSdk", "CrashReporter"),
       [&](const HangWatchdog::Stall& stall) {
         if (refuse-- > 0) return false;
         reported.push_back(stall);
         return true;
       }});
  auto commands = std::make_shared<base::TaskActivity>();
  auto strand = std::make_shared<base::TaskActivity>();
  watchdog->watch("commands", commands);
  watchdog->watch("strand", strand);

  for (int i = 0; i < 5; ++i) {  // tasks that end in time, one after the other
    Scope task(*strand);
    time.advance(9s);
  }
  EXPECT_TRUE(reported.empty());

  {
    Scope command(*commands);
    time.advance(12s);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].line, "commands");
    EXPECT_EQ(reported[0].thread, base::TaskActivity::currentThread());
    EXPECT_EQ(reported[0].reason.rfind("commands has been running one task for 1", 0), 0u) << reported[0].reason;
    // The strand's task, run in place by the stalled thread: the same stall.
    Scope inPlace(*strand);
    time.advance(60s);
    EXPECT_EQ(reported.size(), 1u);
  }

  {
    Scope next(*strand);  // a new stall is reported again, once taken
    refuse = 2;
    time.advance(12s);
    EXPECT_EQ(reported.size(), 1u);
    time.advance(2s);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1].line, "strand");
    time.advance(30s);
    EXPECT_EQ(reported.size(), 2u);
  }

  watchdog->stop();
  Scope afterStop(*commands);
  time.advance(60s);
  EXPECT_EQ(reported.size(), 2u);
}

// A line watched while it runs a task (a queue made by a component that is
// busy already) counts that task from the moment it is watched.
TEST(HangWatchdog, ATaskRunningWhenItsLineIsWatchedCountsFromThen) {
  base::ManualScheduler time;
  std::vector<HangWatchdog::Stall> reported;
  auto watchdog = HangWatchdog::start(
      {std::shared_ptr<base::Executor>(&time, [](base::Executor*) {}), &time, 10s, 1s,
       PlenumLogger(std::make_shared<LogContext>(nullptr, nullptr), "PlenumSdk", "CrashReporter"),
       [&](const HangWatchdog::Stall& stall) {
         reported.push_back(stall);
         return true;
       }});
  auto line = std::make_shared<base::TaskActivity>();
  Scope task(*line);
  time.advance(30s);  // not watched yet: nothing to report
  watchdog->watch("line", line);
  time.advance(9s);
  EXPECT_TRUE(reported.empty());
  time.advance(1s);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].reason, "line has been running one task for 10.0 s");
  watchdog->stop();
}

}  // namespace
}  // namespace plenum
