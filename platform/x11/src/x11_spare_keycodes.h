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
// character has none until the owner has seen the text typed so far arrive
// and released them.
//
// Not thread-safe: its owner's lock guards it, and every call takes that
// owner's display. Internal to platform_x11.

#include "xlib.h"

#include <cstddef>
#include <vector>

#include "base/result.h"
#include "x11_layout_keys.h"

namespace platform::native {

class SpareKeycodes {
 public:
  // How many characters spare keycodes can hold at once: the keycodes no
  // key uses now and those held here.
  std::size_t capacity(Display* display) const;

  // Maps free spare keycodes to the first of `keysyms` (distinct, none on a
  // key now), as many as there are free keycodes, in one change of the map,
  // so that a window reading it reads them all at once: each types its
  // keysym now, in every layout group and with the locks on now as the
  // applications read it (a key type from LayoutKeys::spareTypeFor, given
  // through XKB). Answers the keycodes mapped, for the first keysyms in
  // order, none when no keycode is free; `keys` becomes the map read back,
  // which holds them. Fails with
  // "keyboard.mappingFailed" when no key type serves or the server's map
  // does not show a key typing its keysym (the keycodes of this call are
  // then given back at once, `keys` unchanged).
  base::Result<std::vector<KeyCode>> map(Display* display, const std::vector<KeySym>& keysyms, LayoutKeys& keys);

  // True while a keycode is mapped here.
  bool holdsAny() const { return !held_.empty(); }
  // True while `keycode` is one mapped here.
  bool holds(KeyCode keycode) const;

  // Gives every keycode mapped here its empty mapping back.
  void release(Display* display);

 private:
  // In the order they were mapped.
  std::vector<KeyCode> held_;
};

}  // namespace platform::native
