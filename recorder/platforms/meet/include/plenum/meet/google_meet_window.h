#pragma once
// A window of a Meet call: the browser window whose Meet tab shows the call
// (main), or the browser's picture-in-picture window of the call (popout).
// Equal when the kind and the element are equal.

#include <memory>

#include "plenum/accessibility/ax_ui_wrapper.h"

namespace plenum {

struct GoogleMeetWindow {
  enum class Kind { main, popout };
  Kind kind = Kind::main;
  std::shared_ptr<AXUIWrapper> window;

  friend bool operator==(const GoogleMeetWindow& a, const GoogleMeetWindow& b) {
    if (a.kind != b.kind) return false;
    if (!a.window || !b.window) return a.window == b.window;
    return a.window->element() == b.window->element();
  }
};

}  // namespace plenum
