#pragma once
// RecorderLoops: the periodic steps of one in-meeting recorder (its frame
// sync, status sync and UI dumps), each a RecorderLoop on the recording's
// strand. A step runs every interval, the first one an interval after
// start(), while its owner lives (held weakly) and the recording's router
// routes; stop() ends every loop: no step starts after it returns.
//
// Not thread-safe: it lives on the recording's strand.

#include <functional>
#include <memory>
#include <vector>

#include "base/executor.h"
#include "plenum/frame/recorder_loop.h"

namespace plenum {

class MediaRouter;
class RecordingSession;

class RecorderLoops {
 public:
  explicit RecorderLoops(const RecordingSession& session);
  RecorderLoops(const RecorderLoops&) = delete;
  RecorderLoops& operator=(const RecorderLoops&) = delete;

  template <class Owner>
  void start(std::weak_ptr<Owner> owner, base::Duration interval, void (Owner::*step)()) {
    start(interval, [owner = std::move(owner), step] {
      auto self = owner.lock();
      if (!self) return false;
      ((*self).*step)();
      return true;
    });
  }
  void stop();

 private:
  // `step` returns false when its owner is gone.
  void start(base::Duration interval, std::function<bool()> step);

  const std::shared_ptr<base::Executor> queue_;
  const std::weak_ptr<MediaRouter> router_;
  std::vector<std::unique_ptr<RecorderLoop>> loops_;
};

}  // namespace plenum
