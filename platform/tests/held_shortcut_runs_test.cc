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
      {"held, the desktop stalling half a second, its runs out of order", held(0, 1100) + Runs{{1600, 100}, {1640}, {1670}},
       {0}},
      // A press after a gap waits until the repeats that would fill it
      // would have come: kLateness after the last of them.
      {"held, let go, pressed again", held(0, 1500) + Runs{{2700}}, {0, 1490 + 500 + 500 + 1000}},
      {"held twice", held(0, 1500) + held(2700, 3400), {0, 3490}},
      {"a second press as soon as a slow first repeat would come counts as held", {{0}, {950}}, {0}},
      {"a slower double press", {{0}, {1100}}, {0, 2000}},
      {"taps", {{0}, {1200}, {2400}, {3600}}, {0, 2000, 3200, 4400}},
      {"a press that reaches the program late", {{0, 350}, {1100}}, {350, 2000}},
      {"a pace of the user's own", held(0, 2000, 250, 60) + Runs{{2800}, {3700}}, {0, 1990 + 1750, 2800 + 1750},
       {.delay = milliseconds(250), .interval = milliseconds(60)}},
      // A loaded compositor runs the repeats up to 300 ms off their pace,
      // and the runs reach the program up to a second late.
      {"held on a loaded desktop, its runs off their pace and out of order",
       Runs{{0}, {500, 1100}, {1300}, {1800, 300}, {2200}}, {0},
       {.delay = milliseconds(500), .interval = milliseconds(500)}},
      // ... and later still while the program is busy starting the
      // dictation: as late as the runs of the last seconds were, twice.
      {"held on a loaded desktop, a repeat reaching the program two seconds late",
       Runs{{0, 250}, {500, 650}, {1000, 800}, {1700, 1930}, {2050, 1550}}, {250},
       {.delay = milliseconds(500), .interval = milliseconds(500)}},
      // The first repeat overtakes its press: acted on as the press, which
      // then counts as held.
      {"held at a short delay, its press reaching the program after its first repeat",
       late(held(0, 1500, 250, 60), {400, 0, 0, 0}), {250},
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
    for (const ShortcutRun& run : held(0, 1500) + held(3000, 3700)) {
      scheduler.advance(start + milliseconds(run.made) - scheduler.monotonicNow());
      runs.take(start + milliseconds(run.made), {});
    }
    EXPECT_EQ(helds, 2);
    // Let go and pressed again; gone before the runs before it could have
    // come.
    scheduler.advance(milliseconds(1200));
    runs.take(scheduler.monotonicNow(), {});
  }
  scheduler.advance(std::chrono::seconds(5));
  EXPECT_EQ(presses, 2);
}

}  // namespace
}  // namespace platform
