#pragma once
// ProcessControl: the ways the recorder process ends, injected so that the
// protocol and command code can be tested without ending the test.

#include <functional>

namespace plenum {

struct ProcessControl {
  // Ends the process with the status, once what it changed on the desktop is
  // undone and its files finished (see ProcessExit), after flushing the
  // standard streams.
  std::function<void(int status)> exit;
  // Ends the process with an abnormal termination status, once what it
  // changed on the desktop is undone.
  std::function<void()> abort;
  // Asks the main run loop for the orderly termination after a failure.
  std::function<void()> terminate;
  // Begins the orderly end on the calling thread: returns once what the
  // process changed on the desktop is undone (the keys mapped for typing
  // given back), so that what the thread does next is seen after it; the
  // thread then ends the process with exit() or abort(). Optional.
  std::function<void()> beginExit;
};

}  // namespace plenum
