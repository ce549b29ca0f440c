#include "platform/held_shortcut_runs.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// Runs older than this judge nothing any more.
constexpr std::chrono::seconds kMemory{10};

// Whether a run `gap` after the run before it repeats the held keys;
// `afterPress`: that run was a press.
bool repeatsHeldKeys(base::Duration gap, bool afterPress, const KeyRepeat& repeat) {
  constexpr auto tolerance = HeldShortcutRuns::kTolerance;
  if (gap <= repeat.interval + tolerance) return true;
  return afterPress && gap >= repeat.delay - tolerance && gap <= repeat.delay + tolerance;
}

}  // namespace

HeldShortcutRuns::HeldShortcutRuns(base::Executor& executor, const base::Clock& clock, Handlers handlers)
    : executor_(executor), clock_(clock), handlers_(std::move(handlers)) {}

void HeldShortcutRuns::take(base::MonotonicTime at, const KeyRepeat& repeat) {
  const auto now = clock_.monotonicNow();
  runs_.erase(runs_.begin(), std::lower_bound(runs_.begin(), runs_.end(), Run{now - kMemory, 0}));
  std::erase_if(waiting_, [](const base::ScopedTask& task) { return !task.active(); });
  const Run run{at, sequence_++};
  runs_.insert(std::upper_bound(runs_.begin(), runs_.end(), run), run);
  judge(run, repeat);
}

void HeldShortcutRuns::judge(const Run& run, const KeyRepeat& repeat) {
  base::MonotonicTime decideAt{};
  switch (verdict(run, repeat, decideAt)) {
    case Verdict::press:
      heldTold_ = false;
      if (handlers_.press) handlers_.press();
      return;
    case Verdict::repeat:
      if (!std::exchange(heldTold_, true) && handlers_.held) handlers_.held();
      return;
    case Verdict::waiting:
      waiting_.emplace_back(executor_.asyncAfter(decideAt - clock_.monotonicNow(),
                                                 [this, run, repeat] { judge(run, repeat); }));
      return;
  }
}

HeldShortcutRuns::Verdict HeldShortcutRuns::verdict(const Run& run, const KeyRepeat& repeat,
                                                    base::MonotonicTime& decideAt) const {
  if (!repeat.enabled) return Verdict::press;
  const auto found = std::lower_bound(runs_.begin(), runs_.end(), run);
  // Forgotten, or the first of all.
  if (found == runs_.end() || *found != run || found == runs_.begin()) return Verdict::press;
  // Whether the run before it was a press, by the runs known now.
  bool afterPress = true;
  for (auto each = runs_.begin() + 1; each != found; ++each) {
    afterPress = !repeatsHeldKeys(each->at - (each - 1)->at, afterPress, repeat);
  }
  const base::MonotonicTime before = (found - 1)->at;
  const auto gap = run.at - before;
  if (repeatsHeldKeys(gap, afterPress, repeat)) return Verdict::repeat;
  // The first repeat that would have come between, had the keys been held.
  const std::chrono::milliseconds next = afterPress ? repeat.delay : repeat.interval;
  if (gap < next - kTolerance) return Verdict::press;
  decideAt = before + next + kTolerance + kLateness;
  return clock_.monotonicNow() >= decideAt ? Verdict::press : Verdict::waiting;
}

}  // namespace platform
