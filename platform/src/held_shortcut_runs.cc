#include "platform/held_shortcut_runs.h"

#include <algorithm>
#include <iterator>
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
  runs_.erase(runs_.begin(), runs_.lower_bound(Run{now - kMemory, 0}));
  std::erase_if(waiting_, [](const base::ScopedTask& task) { return !task.active(); });
  const Run run{at, sequence_++};
  runs_.emplace(run, Known{.late = std::max(now - at, base::Duration::zero())});
  judge(run, repeat);
}

void HeldShortcutRuns::judge(const Run& run, const KeyRepeat& repeat) {
  const Judgement judged = judgement(run, repeat);
  if (auto found = runs_.find(run); found != runs_.end()) found->second.acted = judged.acted;
  switch (judged.verdict) {
    case Verdict::press:
      heldTold_ = false;
      if (handlers_.press) handlers_.press();
      return;
    case Verdict::repeat:
      if (!std::exchange(heldTold_, true) && handlers_.held) handlers_.held();
      return;
    case Verdict::waiting:
      waiting_.emplace_back(executor_.asyncAfter(judged.decideAt - clock_.monotonicNow(),
                                                 [this, run, repeat] { judge(run, repeat); }));
      return;
  }
}

HeldShortcutRuns::Judgement HeldShortcutRuns::judgement(const Run& run, const KeyRepeat& repeat) const {
  if (!repeat.enabled) return {Verdict::press};
  const auto found = runs_.find(run);
  if (found == runs_.end()) return {Verdict::press};  // forgotten
  // The longest a held key leaves between two runs.
  const base::Duration window = std::max(repeat.delay, repeat.interval) + kTolerance;
  const auto after = std::next(found);
  if (found != runs_.begin()) {
    const auto before = std::prev(found);
    if (run.at - before->first.at <= window) return {Verdict::repeat, before->second.acted};
  }
  // A hold acted on already goes on within the window after this run: this
  // run is of that hold (its press, overtaken by its first repeat).
  if (after != runs_.end() && after->second.acted && after->first.at - run.at <= window) return {Verdict::repeat};
  // The first of all.
  if (found == runs_.begin()) return {Verdict::press};
  // Runs of keys held since the run before that would fill the gap may be
  // on their way still, as late as the runs of late have been.
  base::Duration late = kLateness;
  for (const auto& [known, what] : runs_) late = std::max(late, 2 * what.late);
  const base::MonotonicTime decideAt = std::prev(found)->first.at + window + late;
  if (clock_.monotonicNow() >= decideAt) return {Verdict::press};
  return {Verdict::waiting, false, decideAt};
}

}  // namespace platform
