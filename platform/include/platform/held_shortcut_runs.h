#pragma once
// HeldShortcutRuns: tells the runs of a desktop shortcut that a held key
// repeats from new presses, where only the times of the runs are known (a
// desktop's own shortcut that runs a command on every press and on every
// repeat alike).
//
// The rule, over the runs in the order the desktop made them: a run is a
// repeat of the held keys when it comes within the repeat delay (or the
// interval, when that is longer) plus kTolerance of the run before it. A held
// key repeats sooner than that, even where a loaded desktop strays from its
// pace by a few hundred milliseconds (a loaded compositor that handles a few
// key events a second runs each repeat up to about 300 ms off its pace); a
// second press that soon after the last run cannot be told from a repeat and
// counts as held. Every other run is a new press. With repeat off every run
// is a press.
//
// Each run is a process of its own, and a loaded machine starts some slower
// than others (and the program may take them late, busy at the start of a
// dictation): runs may reach the program out of order, late by up to
// kLateness, or by up to twice the most that the runs of the last seconds
// were late when that is longer (seen on a loaded machine: up to two
// seconds late, and a second apart). A run that follows a run with a gap,
// while the repeats that would fill the gap may still be on their way, waits
// until they would have come, and is then judged among the runs known by
// then; a press that nothing can have come before is acted on at once. A run
// that comes within the window before a hold already acted on is of that
// hold (its press, overtaken by its first repeat), and acts on nothing more.
//
// Use on `executor`, which runs the waiting judgements; destroying the
// object cancels them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "base/clock.h"
#include "base/executor.h"
#include "platform/key_repeat.h"

namespace platform {

class HeldShortcutRuns {
 public:
  static constexpr std::chrono::milliseconds kTolerance{500};
  static constexpr std::chrono::milliseconds kLateness{1000};

  struct Handlers {
    // A run is a new press.
    std::function<void()> press;
    // The first run judged a repeat since the last press: the keys are held.
    std::function<void()> held;
  };

  HeldShortcutRuns(base::Executor& executor, const base::Clock& clock, Handlers handlers);

  // A run the desktop made at `at` (on the clock's monotonic time), under
  // the desktop's `repeat`. Calls a handler at once, later, or not at all
  // (a repeat after the first).
  void take(base::MonotonicTime at, const KeyRepeat& repeat);

 private:
  struct Run {
    base::MonotonicTime at;
    std::uint64_t sequence;  // the order of arrival, among runs made at the same time
    auto operator<=>(const Run&) const = default;
  };
  enum class Verdict { press, repeat, waiting };
  struct Judgement {
    Verdict verdict = Verdict::press;
    // Whether the run is of a hold acted on already (a press, or a repeat
    // of one).
    bool acted = true;
    // For `waiting`: when the runs that would change it would have come.
    base::MonotonicTime decideAt{};
  };

  void judge(const Run& run, const KeyRepeat& repeat);
  // The judgement on `run` by the runs known now.
  Judgement judgement(const Run& run, const KeyRepeat& repeat) const;

  base::Executor& executor_;
  const base::Clock& clock_;
  const Handlers handlers_;
  struct Known {
    // Whether the run is of a hold acted on already (false while its
    // verdict waits).
    bool acted = false;
    // How long after the desktop made it the run reached the program.
    base::Duration late{};
  };
  // In the order the desktop made them.
  std::map<Run, Known> runs_;
  std::uint64_t sequence_ = 0;
  bool heldTold_ = false;
  std::vector<base::ScopedTask> waiting_;
};

}  // namespace platform
