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
};

}  // namespace plenum
