#pragma once
// SpareKeycodes: characters the keyboard map lacks, put for the moment on
// keycodes that no key uses, so that synthetic key presses can type them.
//
// A window learns what such a keycode means only when it reads the map
// change, and a busy window may read it well after the key press went out;
// undone at once, the mapping would be gone by then and the window would
// see a key without a character. So the keycodes stay mapped until
// release(): the owner calls it before the next text and when it closes.
//
// Not thread-safe: its owner's lock guards it, and every call takes that
// owner's display. Internal to platform_x11.

#include "xlib.h"

#include <utility>
#include <vector>

#include "base/result.h"

namespace platform::native {

class SpareKeycodes {
 public:
  // The keycode that types `keysym` alone, in the layout group in use,
  // through a spare keycode: the one mapped to it here already, else a free spare keycode
  // mapped to it now and read back from the server. When every spare keycode
  // is held here for other characters, the one mapped first is mapped anew.
  // Fails with "keyboard.unknownKey" when no keycode is spare, and with
  // "keyboard.mappingFailed" when the server does not show the new mapping.
  base::Result<KeyCode> keycodeFor(Display* display, KeySym keysym);

  // True when keycodeFor has a keycode to map: one is free or held here.
  bool available(Display* display) const;

  // Gives every keycode mapped here its empty mapping back.
  void release(Display* display);

 private:
  // (keycode, keysym), in the order they were mapped.
  std::vector<std::pair<KeyCode, KeySym>> held_;
};

}  // namespace platform::native
