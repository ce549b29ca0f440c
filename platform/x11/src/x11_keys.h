#pragma once
// Between the product's keys (virtual key codes, modifier flags) and the X
// server's (keysyms, keycodes, modifier masks). Internal to platform_x11; the
// calls that take a Display run on that display's thread.

#include "xlib.h"

#include <cstdint>
#include <optional>

#include "platform/key_combination.h"

namespace platform::native {

// The keycode that types `code` on this keyboard; nullopt when the key has
// no X counterpart or the keyboard lacks it.
std::optional<KeyCode> keycodeFor(Display* display, std::uint16_t code);

// The product's key typed by `keycode` (plain or shifted level); nullptr when
// the product does not know it.
const KeyInfo* keyForKeycode(Display* display, KeyCode keycode);

// The hot-key mask of product modifiers: option Mod1, command Mod4, control
// Control, shift Shift.
unsigned grabMask(std::uint32_t modifiers);

// The modifier mask that Num Lock sets on this server (usually Mod2); 0 when
// no modifier carries it.
unsigned numLockMask(Display* display);

// True for the keysyms of modifier keys (Shift, Control, Alt, Meta, Super,
// Hyper, AltGr).
bool isModifierKeysym(KeySym keysym);

}  // namespace platform::native
