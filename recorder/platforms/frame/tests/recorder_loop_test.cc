// Recorder loops on virtual time.

#include <gtest/gtest.h>

#include "base/manual_scheduler.h"
#include "plenum/frame/recorder_loop.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

TEST(RecorderLoop, StepsEveryIntervalUntilTheStepOrStopEndsIt) {
  base::ManualScheduler time;
  auto queue = time.makeQueue("loop");
  int steps = 0;
  RecorderLoop loop(queue, 1s, [&] { return ++steps < 3; });
  loop.start(0s);
  loop.start(0s);  // once
  time.advance(10s);
  EXPECT_EQ(steps, 3);
  EXPECT_FALSE(loop.running());

  int other = 0;
  RecorderLoop stopped(queue, 500ms, [&] { return ++other > 0; });
  stopped.start(500ms);
  time.advance(1200ms);
  EXPECT_EQ(other, 2);
  stopped.stop();
  time.advance(10s);
  EXPECT_EQ(other, 2);
  stopped.start(0s);  // stopped is final
  time.advance(10s);
  EXPECT_EQ(other, 2);
}

TEST(RecorderLoop, ALoopDestroyedBeforeItsStepNeverRunsIt) {
  base::ManualScheduler time;
  bool ran = false;
  {
    RecorderLoop loop(time.makeQueue("loop"), 1s, [&] { return ran = true; });
    loop.start(1s);
  }
  time.advance(5s);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace plenum
