#include "platform/held_shortcut_runs.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// Runs older than this judge nothing any more.
constexpr std::chrono::seconds kMemory{10};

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
  // The longest a held key leaves between two runs.
  const base::Duration window = std::max(repeat.delay, repeat.interval) + kTolerance;
  const base::MonotonicTime before = (found - 1)->at;
  if (run.at - before <= window) return Verdict::repeat;
  // Runs of keys held since `before` that would fill the gap may be on
  // their way still.
  decideAt = before + window + kLateness;
  return clock_.monotonicNow() >= decideAt ? Verdict::press : Verdict::waiting;
}

}  // namespace platform
