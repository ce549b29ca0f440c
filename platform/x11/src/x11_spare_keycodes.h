#pragma once
// SpareKeycodes: characters the keyboard map lacks, put for the moment on
// keycodes that no key uses, so that synthetic key presses can type them.
//
// A window learns what such a keycode means only when it reads the map
// change, and a busy window may read it well after the key press went out:
// by then the keycode must still mean the same character, or the window
// sees a key without a character, or another one. So a keycode mapped here
// keeps its character until release(), across texts, and is never mapped to
// another character before that: when every spare keycode is held, a further
// character has none.
//
// Not thread-safe: its owner's lock guards it, and every call takes that
// owner's display. Internal to platform_x11.

#include "xlib.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/result.h"

namespace platform::native {

class SpareKeycodes {
 public:
  // The first of `keysyms` (in their order) that would find no spare keycode
  // if each were mapped in turn; nullopt when all of them find one (a keysym
  // held here already needs none).
  std::optional<KeySym> firstWithoutSpare(Display* display, const std::vector<KeySym>& keysyms) const;

  // The keycode that types `keysym` alone, in the layout group in use,
  // through a spare keycode: the one mapped to it here already, else a free
  // spare keycode mapped to it now and read back from the server. Fails with
  // "keyboard.unknownKey" when no keycode is free, and with
  // "keyboard.mappingFailed" when the server does not show the new mapping
  // (the keycode is then given back at once).
  base::Result<KeyCode> keycodeFor(Display* display, KeySym keysym);

  // True while a keycode is mapped here.
  bool holdsAny() const { return !held_.empty(); }

  // Gives every keycode mapped here its empty mapping back.
  void release(Display* display);

 private:
  // (keycode, keysym), in the order they were mapped.
  std::vector<std::pair<KeyCode, KeySym>> held_;
};

}  // namespace platform::native
