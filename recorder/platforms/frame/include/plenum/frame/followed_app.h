#pragma once
// FollowedApp: how a detector follows its application's (or browser's)
// process and runs its poll loop meanwhile.
//
//   - follow(), at the end of the detector's create(), wires the process
//     watcher's reports later on the strand and starts the watcher. A start
//     of the process marks the application running, runs the detector's
//     `found(pid)` and then, once the detector started, restarts the loop;
//     its end marks it not running, counts the exit, pauses the loop and
//     runs the detector's `gone()`.
//   - start(), the detector's start, marks the detector started, installs
//     its `pass` as the loop's and runs the loop at once when the
//     application is online (RunAtStart::whenOnline, the watcher's own view)
//     or its start was reported already (RunAtStart::whenReported).
//   - passNow() runs one pass on the strand (as the loop runs them).
//
// The detector is held weakly: a report, tick or start that finds it gone
// does nothing, and one that finds it alive keeps it alive to the end.
// follow() once, before anything else; started(), running() and exits() on
// the strand only. A member of its detector, declared after the strand and
// the watcher; the poll driver lives until the detector's destruction.

#include <functional>
#include <memory>

#include "plenum/capture/bundle_process_watcher.h"
#include "plenum/frame/detector_strand.h"
#include "plenum/frame/poll_driver.h"

namespace plenum {

class FollowedApp {
 public:
  enum class RunAtStart { whenOnline, whenReported };

  FollowedApp(const DetectorStrand& strand, std::shared_ptr<BundleProcessWatcher> watcher);
  FollowedApp(const FollowedApp&) = delete;
  FollowedApp& operator=(const FollowedApp&) = delete;

  template <class Detector>
  void follow(const std::shared_ptr<Detector>& detector, PollDriver& poll, void (Detector::*pass)(),
              void (Detector::*found)(int pid), void (Detector::*gone)()) {
    Detector* raw = detector.get();
    follow(detector, poll, [raw, pass] { (raw->*pass)(); }, [raw, found](int pid) { (raw->*found)(pid); },
           [raw, gone] { (raw->*gone)(); });
  }

  void start(RunAtStart runAtStart = RunAtStart::whenOnline);
  void passNow() const;

  // The detector's start() ran.
  bool started() const { return started_; }
  // The watcher reported the application's start, and not its end since.
  bool running() const { return running_; }
  // The ends reported so far: a result that began before an end is stale.
  int exits() const { return exits_; }

 private:
  void follow(std::weak_ptr<const void> owner, PollDriver& poll, std::function<void()> pass,
              std::function<void(int)> found, std::function<void()> gone);
  // On the strand.
  void watch();

  const DetectorStrand& strand_;
  const std::shared_ptr<BundleProcessWatcher> watcher_;
  // Set by follow(), read-only afterwards.
  std::weak_ptr<const void> owner_;
  PollDriver* poll_ = nullptr;
  std::function<void()> pass_;
  std::function<void(int)> found_;
  std::function<void()> gone_;
  // On the strand only.
  bool started_ = false;
  bool running_ = false;
  int exits_ = 0;
};

}  // namespace plenum
