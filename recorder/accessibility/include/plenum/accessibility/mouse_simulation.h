#pragma once
// MouseSimulation: clicks an element with the real mouse pointer: a left
// button press and release at the centre of the element's frame (plus
// offsets). Before that it can check that the point lies on a screen and
// that the element's window is not minimized, is the main window and
// belongs to a process with windows on screen; afterwards it can put the
// pointer back. Failures are a false result and a log line. Thread-safe;
// blocks the caller for the pause between press and release.

#include <string>
#include <vector>

#include "plenum/logging/plenum_logger.h"

namespace plenum {

class AXUIWrapper;
class AxToolkit;

class MouseSimulation {
 public:
  explicit MouseSimulation(AxToolkit& toolkit);

  bool clickElement(AXUIWrapper& element, double offsetX, double offsetY, bool validateForeground,
                    bool restoreCursor);

 private:
  bool validate(AXUIWrapper& element, double x, double y);
  AxToolkit& toolkit_;
  PlenumLogger logger_;
};

}  // namespace plenum
