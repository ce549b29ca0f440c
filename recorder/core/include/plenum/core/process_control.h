#pragma once
// ProcessControl: the ways the recorder process ends, injected so that the
// protocol and command code can be tested without ending the test.

#include <functional>

namespace plenum {

struct ProcessControl {
  // Ends the process at once with the status (after flushing the standard streams).
  std::function<void(int status)> exit;
  // Ends the process at once with an abnormal termination status.
  std::function<void()> abort;
  // Asks the main run loop for the orderly termination after a failure.
  std::function<void()> terminate;
};

}  // namespace plenum
