#include <gtest/gtest.h>

#include "base/manual_scheduler.h"
#include "plenum/logging/safe_timer.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

class SafeTimerTest : public ::testing::Test {
 protected:
  base::ManualScheduler time_;
  std::shared_ptr<base::Executor> queue_ = time_.makeQueue("timer");
  int ticks_ = 0;

  std::unique_ptr<SafeTimer> makeTimer(base::Duration interval) {
    auto timer = std::make_unique<SafeTimer>(*queue_, time_, interval);
    timer->setEventHandler([this] { ++ticks_; });
    return timer;
  }
};

TEST_F(SafeTimerTest, ResumeAndSuspendStayBalanced) {
  auto timer = makeTimer(10s);
  timer->suspend();  // never resumed: nothing happens
  EXPECT_EQ(timer->state(), SafeTimer::State::suspended);
  timer->resume();
  timer->resume();
  EXPECT_EQ(timer->state(), SafeTimer::State::resumed);
  time_.advance(30s);
  EXPECT_EQ(ticks_, 3);  // one tick per interval, not two
  timer->suspend();
  time_.advance(30s);
  EXPECT_EQ(ticks_, 3);
}

TEST_F(SafeTimerTest, FirstTickIsDueOneIntervalAfterCreation) {
  auto timer = makeTimer(10s);
  time_.advance(3s);
  timer->resume();
  time_.advance(6999ms);
  EXPECT_EQ(ticks_, 0);
  time_.advance(1ms);  // t + 10 s, not t + 13 s
  EXPECT_EQ(ticks_, 1);

  // Resumed after a missed tick: it ticks at once, then keeps its schedule.
  timer->suspend();
  time_.advance(15s);  // t + 25 s
  timer->resume();
  time_.runUntilIdle();
  EXPECT_EQ(ticks_, 2);
  time_.advance(5s);  // t + 30 s
  EXPECT_EQ(ticks_, 3);
}

TEST_F(SafeTimerTest, CancelIsFinal) {
  auto never = makeTimer(1s);
  never->cancel();
  EXPECT_TRUE(never->isCancelled());
  never->cancel();
  never->resume();
  never->suspend();
  EXPECT_EQ(never->state(), SafeTimer::State::cancelled);
  time_.advance(5s);
  EXPECT_EQ(ticks_, 0);
}

TEST_F(SafeTimerTest, HandlerReplacedAfterResumeTakesEffectNextTick) {
  auto timer = makeTimer(1s);
  timer->resume();
  time_.advance(1s);
  int other = 0;
  timer->setEventHandler([&] { ++other; });
  time_.advance(1s);
  EXPECT_EQ(ticks_, 1);
  EXPECT_EQ(other, 1);
}

TEST_F(SafeTimerTest, DestroyingTheTimerCancelsItsTicks) {
  auto timer = makeTimer(1s);
  timer->resume();
  timer.reset();
  time_.advance(5s);
  EXPECT_EQ(ticks_, 0);
  EXPECT_EQ(time_.pendingCount(), 0u);
}

}  // namespace
}  // namespace plenum
