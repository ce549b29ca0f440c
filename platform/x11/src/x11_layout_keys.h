#pragma once
// LayoutKeys: the keys of the X server's keyboard map as they type now, in
// the layout group in use (its effective group) and with the modifiers the
// user has locked (Caps Lock, Num Lock): with two layouts set up and the
// second one active, a key types the second layout's character, and with
// Caps Lock on, a letter key types its capital unless Shift is held. That
// is what a window reads. A snapshot of the map, read by read(); the group
// and the locks are followed by readState(). Not thread-safe; call on the
// display's thread. Internal to platform_x11.

#include "xlib.h"

#include <memory>
#include <optional>

namespace platform::native {

// A key of the keyboard map and whether Shift types its character.
struct MappedKey {
  KeyCode keycode;
  bool shifted;
};

class LayoutKeys {
 public:
  // The server's keyboard map, its group in use and its locked modifiers
  // now; nullopt when the server does not tell them (no XKB).
  static std::optional<LayoutKeys> read(Display* display);

  // Follows a switch of the group, or a lock turned on or off, made since;
  // false when the server does not answer.
  bool readState(Display* display);

  // The keysym that `keycode` types in the group in use with the locked
  // modifiers, alone or with Shift, as windows translate it; NoSymbol when
  // it types none.
  KeySym keysym(KeyCode keycode, bool shifted) const;

  // The key that types `keysym` now, alone before with Shift. A key whose
  // keysym names the same character counts too (layouts name their letters
  // by keysyms of their own, the Cyrillic ones for Russian); nullopt when
  // no key types it.
  std::optional<MappedKey> keyFor(KeySym keysym) const;

  // Whether `keycode` types `keysym` (or a keysym of the same character)
  // now, and with or without Shift.
  std::optional<MappedKey> keyTyping(KeyCode keycode, KeySym keysym) const;

 private:
  struct FreeMap {
    void operator()(XkbDescPtr map) const;
  };
  explicit LayoutKeys(std::unique_ptr<XkbDescRec, FreeMap> map) : map_(std::move(map)) {}
  // The keys that type `keysym` itself, else (for a printable character)
  // one that types the same character; in keycode order, alone first.
  std::optional<MappedKey> find(KeySym keysym, int low, int high) const;

  std::unique_ptr<XkbDescRec, FreeMap> map_;
  unsigned group_ = 0;
  unsigned lockedModifiers_ = 0;
};

}  // namespace platform::native
