#pragma once
// MouseSimulation: clicks an element with the real mouse pointer: a left
// button press and release at the centre of the element's frame (plus
// offsets). Before that it can check that the point lies on a screen, that
// the element's own window is the one on top there (a window above it,
// even one of the same program such as its floating controls, would take
// the click), that the element is what its application shows there (an
// element scrolled out of a panel keeps its box, where something else is
// shown), and that the window is not minimized, is the main window and
// belongs to a process with windows on screen; afterwards it can put the
// pointer back, once the caller has waited for what the click does, and
// only where the user has not moved it meanwhile. Failures are a false
// result and a log line. Thread-safe; blocks the caller for the pause
// between press and release, for that wait, and for the turns of the
// application its answers about what it shows take.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ax_value.h"

#include "plenum/logging/plenum_logger.h"

namespace plenum {

class AXUIWrapper;
class AxToolkit;

class MouseSimulation {
 public:
  explicit MouseSimulation(AxToolkit& toolkit);

  // `awaitOutcome` runs once the click went (press and release posted),
  // before the pointer goes back: an application may read the release
  // late, where the pointer is by then (Chromium does, right after a change
  // of the keyboard map or under load), so the pointer stays until the
  // click's outcome is seen or its wait is over. It goes back only while it
  // is still where the click left it: moved meanwhile, it is the user's.
  bool clickElement(AXUIWrapper& element, double offsetX, double offsetY, bool validateForeground,
                    bool restoreCursor, const std::function<void()>& awaitOutcome = {});

  // Where a click on `element` lands: the centre of its frame plus the
  // offsets; nullopt, logged, when its frame cannot be read.
  std::optional<platform::AXPoint> clickPoint(AXUIWrapper& element, double offsetX, double offsetY);
  // Why a click at `point` would not reach `element`'s own window: another
  // window is on top there, none is, or which one is cannot be told (the
  // element has no window, its window no window-server id, or the desktop
  // does not tell). nullopt when the element's window is on top there.
  std::optional<std::string> whyClickMissesWindow(AXUIWrapper& element, platform::AXPoint point);
  // Why a click at `point` would not reach `element` inside its window.
  struct Miss {
    std::string why;
    // The window shows another element there (not the element nor inside
    // it); otherwise which one it shows cannot be told.
    bool covered = false;
  };
  // nullopt when the element (or a part of it) is what its window shows at
  // `point`. An application may answer from its own approximation (boxes
  // alone, nothing laid over another) or with its answer to the question
  // before, until its page's answer comes back (Chromium does): an answer
  // counts only once a later one, asked after the application's turn,
  // names the same element; answers that keep changing cannot tell.
  std::optional<Miss> whyClickMissesElement(AXUIWrapper& element, platform::AXPoint point);

 private:
  bool validate(AXUIWrapper& element, double x, double y);
  AxToolkit& toolkit_;
  PlenumLogger logger_;
};

}  // namespace plenum
