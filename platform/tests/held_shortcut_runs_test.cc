// Runs of a desktop shortcut: the repeats of held keys against presses, on
// virtual time.

#include "platform/held_shortcut_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/manual_scheduler.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

// A run: when the desktop made it and how much later it reached the
// program, in milliseconds.
struct ShortcutRun {
  int made;
  int late = 0;
};
using Runs = std::vector<ShortcutRun>;

// The keys held from `from` to `to` at the desktop's pace (the press, then
// the repeats), each run on time.
Runs held(int from, int to, int delay = 500, int interval = 30) {
  Runs runs{{from}};
  for (int at = from + delay; at <= to; at += interval) runs.push_back({at});
  return runs;
}

Runs operator+(Runs first, const Runs& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// `runs` reaching the program late by turns of `lateness`.
Runs late(Runs runs, const std::vector<int>& lateness) {
  for (std::size_t i = 0; i < runs.size(); ++i) runs[i].late = lateness[i % lateness.size()];
  return runs;
}

TEST(HeldShortcutRuns, AHeldShortcutIsOnePressAndEveryOtherPressCounts) {
  struct Case {
    const char* name;
    Runs runs;
    std::vector<int> presses;  // when each press is acted on
    KeyRepeat repeat{};
  };
  const std::vector<Case> cases{
      {"held for a second and a half", held(0, 1500), {0}},
      {"held, its runs reaching the program out of order", late(held(0, 1500), {0, 400, 400, 400, 400, 400, 0, 100}), {0}},
      // A press after a gap waits until the repeats that would fill it
      // would have come: kLateness after the first of them.
      {"held, let go, pressed again", held(0, 1500) + Runs{{1900}}, {0, 1490 + 30 + 100 + 500}},
      {"held twice", held(0, 1500) + held(2000, 3000), {0, 2120}},
      {"a quick double press: nothing can come between", {{0}, {200}}, {0, 200}},
      {"a double press as slow as the first repeat counts as held", {{0}, {450}}, {0}},
      {"a slower double press", {{0}, {700}}, {0, 500 + 100 + 500}},
      {"taps", {{0}, {800}, {1600}, {2400}}, {0, 1100, 1900, 2700}},
      {"a press that reaches the program late", {{0, 350}, {700}}, {350, 1100}},
      {"a pace of the user's own", held(0, 2000, 250, 60) + Runs{{2300}, {2800}}, {0, 2650, 3150},
       {.delay = milliseconds(250), .interval = milliseconds(60)}},
      {"repeat off: every run presses", {{0}, {30}, {500}, {530}}, {0, 30, 500, 530}, {.enabled = false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::ManualScheduler scheduler;
    const auto start = scheduler.monotonicNow();
    const auto now = [&] {
      return static_cast<int>(std::chrono::duration_cast<milliseconds>(scheduler.monotonicNow() - start).count());
    };
    std::vector<int> presses;
    HeldShortcutRuns runs(scheduler, scheduler, {.press = [&] { presses.push_back(now()); }});
    Runs arriving = c.runs;
    std::stable_sort(arriving.begin(), arriving.end(),
                     [](const ShortcutRun& a, const ShortcutRun& b) { return a.made + a.late < b.made + b.late; });
    for (const ShortcutRun& run : arriving) {
      scheduler.advance(milliseconds(run.made + run.late - now()));
      runs.take(start + milliseconds(run.made), c.repeat);
    }
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(presses, c.presses);
  }
}

TEST(HeldShortcutRuns, TellsOncePerHoldThatTheKeysAreHeldAndForgetsWaitingRunsWhenGone) {
  base::ManualScheduler scheduler;
  const auto start = scheduler.monotonicNow();
  int presses = 0;
  int helds = 0;
  {
    HeldShortcutRuns runs(scheduler, scheduler, {.press = [&] { ++presses; }, .held = [&] { ++helds; }});
    for (const ShortcutRun& run : held(0, 1500) + held(2000, 3000)) {
      scheduler.advance(start + milliseconds(run.made) - scheduler.monotonicNow());
      runs.take(start + milliseconds(run.made), {});
    }
    EXPECT_EQ(helds, 2);
    // Pressed again; gone before the runs before it could have come.
    runs.take(scheduler.monotonicNow(), {});
  }
  scheduler.advance(std::chrono::seconds(5));
  EXPECT_EQ(presses, 2);
}

}  // namespace
}  // namespace platform
