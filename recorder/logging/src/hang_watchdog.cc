#include "plenum/logging/hang_watchdog.h"

#include <set>

#include "plenum/logging/crash_reports.h"
#include "plenum/utils/format.h"

namespace plenum {

std::shared_ptr<HangWatchdog> HangWatchdog::start(Options options) {
  std::shared_ptr<HangWatchdog> watchdog(new HangWatchdog(std::move(options)));
  watchdog->tick();
  return watchdog;
}

namespace {

HangWatchdog::Options withHangReports(HangWatchdog::Options options) {
  if (!options.report) {
    options.report = [](const HangWatchdog::Stall& stall) {
      return CrashReporter::beginHangReport(stall.thread, stall.reason);
    };
    if (!options.settle) options.settle = &CrashReporter::settleHangReport;
  }
  return options;
}

}  // namespace

HangWatchdog::HangWatchdog(Options options) : options_(withHangReports(std::move(options))) {}

void HangWatchdog::watch(std::string name, std::weak_ptr<const base::TaskActivity> activity) {
  std::lock_guard lock(mutex_);
  Watched watched;
  watched.id = nextId_++;
  watched.name = std::move(name);
  if (const auto line = activity.lock()) {
    if (const auto running = line->running()) {
      watched.task = running->task;
      watched.seenAt = options_.clock->monotonicNow();
    }
  }
  watched.activity = std::move(activity);
  watched_.push_back(std::move(watched));
}

void HangWatchdog::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  next_.cancel();
}

std::vector<HangWatchdog::Found> HangWatchdog::look(base::MonotonicTime now) {
  std::erase_if(watched_, [](const Watched& w) { return w.activity.expired(); });
  std::vector<std::pair<Watched*, base::TaskActivity::Running>> stalled;
  std::set<int> reportedThreads;  // threads of stalls reported and still going on
  for (Watched& w : watched_) {
    const auto activity = w.activity.lock();
    const auto running = activity ? activity->running() : std::nullopt;
    if (!running) {
      w.task = 0;
    } else if (running->task != w.task) {
      w.task = running->task;
      w.seenAt = now;
      w.logged = w.reported = false;
    } else if (w.reported) {
      reportedThreads.insert(running->thread);
    } else if (now - w.seenAt >= options_.threshold) {
      stalled.emplace_back(&w, *running);
    }
  }
  std::vector<Found> found;
  for (auto& [w, running] : stalled) {
    if (reportedThreads.count(running.thread)) {
      w->reported = true;  // that thread's stall, reported under another line
      continue;
    }
    reportedThreads.insert(running.thread);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now - w->seenAt).count();
    found.push_back({{w->name, running.thread,
                      w->name + " has been running one task for " +
                          formatDouble(static_cast<double>(milliseconds) / 1000.0) + " s"},
                     !w->logged, w->id, running.task});
    w->logged = true;
  }
  return found;
}

void HangWatchdog::markReported(const Found& found) {
  std::lock_guard lock(mutex_);
  for (Watched& w : watched_) {
    if (w.id == found.watched && w.task == found.task) w.reported = true;
  }
}

void HangWatchdog::tick() {
  std::vector<Found> found;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    found = look(options_.clock->monotonicNow());
    next_ = options_.timer->asyncAfter(options_.interval, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->tick();
    });
  }
  if (options_.settle) options_.settle();
  for (const Found& stall : found) {
    if (stall.firstSeen) options_.logger.error("Hang detected: " + stall.stall.reason);
    if (options_.report(stall.stall)) markReported(stall);
  }
}

}  // namespace plenum
