#pragma once
// RecorderLoop: one repeated step of an in-meeting recorder (a frame or
// status sync, a UI dump, the output-volume watch), run on the recorder's
// strand every interval for as long as the recording lasts. The step
// returns false to end the loop (typically: the recording has ended, or its
// owner is gone; steps hold their owner weakly). stop() ends it from any
// thread: no step starts after it returns. Each next step is scheduled when
// the previous one finished, so steps never pile up.
//
// Thread-safe. Destroying the loop stops it.

#include <functional>
#include <memory>

#include "base/executor.h"

namespace plenum {

class RecorderLoop {
 public:
  RecorderLoop(std::shared_ptr<base::Executor> queue, base::Duration interval, std::function<bool()> step);
  ~RecorderLoop();
  RecorderLoop(const RecorderLoop&) = delete;
  RecorderLoop& operator=(const RecorderLoop&) = delete;

  // Schedules the first step after `firstDelay`; nothing once stopped or
  // when already started.
  void start(base::Duration firstDelay);
  void stop();
  bool running() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace plenum
