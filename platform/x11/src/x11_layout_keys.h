#pragma once
// LayoutKeys: the keys of the X server's keyboard map as the applications
// read them now, in the layout group in use (its effective group) and with
// the modifiers the user has locked (Caps Lock, Shift Lock, Num Lock): with
// two layouts set up and the second one active, a key types the second
// layout's character, and with Caps Lock on, a letter types what its key
// type and the `caps:` option in use give. The level comes from the key's
// type and the effective modifiers; Caps Lock then capitalises the keysym
// where Lock is not consumed, and the toolkits judge that differently:
// xkbcommon (Qt, Chromium, GTK 4) where the type's matching entry leaves
// Lock out, GTK 3 also where Lock does not change the keysym or any entry of
// the type preserves Lock (as `caps:internal` does, so that Shift+Lock+e
// writes "E" there). A key press counts as typing a keysym only where both
// readings give it. A snapshot of the map, read by read(); the group and
// the locks are followed by readState(). Not thread-safe; call on the
// display's thread. Internal to platform_x11.

#include "xlib.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform::native {

// A key of the keyboard map and whether Shift types its character.
struct MappedKey {
  KeyCode keycode;
  bool shifted;
};

// How a spare key types a keysym now: the key type of the server's map
// (its index there), the keysym on level `level` and `other` on the rest,
// pressed with Shift or alone.
struct SpareKeyType {
  int type;
  bool shifted;
  int level;
  KeySym other;
};

class LayoutKeys {
 public:
  // The server's keyboard map, its group in use and its locked modifiers
  // now; nullopt when the server does not tell them (no XKB).
  static std::optional<LayoutKeys> read(Display* display);

  // Follows a switch of the group, or a lock turned on or off, made since;
  // false when the server does not answer.
  bool readState(Display* display);

  // The modifiers locked now (core masks: ShiftMask under Shift Lock,
  // LockMask under Caps Lock, ...).
  unsigned lockedModifiers() const { return lockedModifiers_; }

  // The keysym that `keycode` types in the group in use with the locked
  // modifiers, alone or with Shift, as applications read it; NoSymbol when
  // it types none.
  KeySym keysym(KeyCode keycode, bool shifted) const;

  // The key that types `keysym` now, alone before with Shift. A key that
  // types the same character counts too (layouts name their letters by
  // keysyms of their own, the Cyrillic ones for Russian); nullopt when no
  // key types it.
  std::optional<MappedKey> keyFor(KeySym keysym) const;

  // Whether `keycode` types `keysym` (or the same character) now, and with
  // or without Shift.
  std::optional<MappedKey> keyTyping(KeyCode keycode, KeySym keysym) const;

  // How a spare key types `keysym` with the locks on now, read alike by
  // both readings: one level where Lock is off or the character has no
  // case; else a type that takes Lock into its level and preserves it
  // nowhere, with `keysym` on the level the press selects and its other
  // case on the level it would select without Lock, so that Lock changes
  // the keysym and is consumed (pressed with Shift where that is the way).
  // nullopt when no type of the map serves.
  std::optional<SpareKeyType> spareTypeFor(KeySym keysym) const;

  // The keycode of the key with the XKB name `name` ("AB03": C on the US
  // layout); nullopt when the map has none.
  std::optional<KeyCode> keycodeNamed(std::string_view name) const;

  // The key to press for the core modifier `modifier` (ShiftMask,
  // ControlMask, Mod1Mask for Alt) while the modifiers `held` are down, in
  // the group in use with the locks on now: the first whose action at the
  // level that selects is to set that modifier (beside Lock at most), as the
  // X server reads the key. A key that switches the layout group there never
  // counts, whatever its keysym (the left Shift under `grp:lshift_toggle`,
  // where the right one gives Shift), nor one that holds the modifier's
  // keysym on a level no press reaches (the evdev map's virtual Alt key);
  // nullopt when no key gives the modifier.
  std::optional<KeyCode> modifierKey(unsigned modifier, unsigned held) const;

 private:
  struct Free {
    void operator()(XkbDescPtr map) const;
    void operator()(xkb_context* context) const;
    void operator()(xkb_keymap* keymap) const;
    void operator()(xkb_state* state) const;
  };
  // What a key types with given modifiers, as applications read it.
  struct Typed {
    KeySym keysym = NoSymbol;
    char32_t character = 0;
  };
  LayoutKeys() = default;
  void predict();
  // The keys that type `keysym` itself, else (for a printable character)
  // one that types the same character; in keycode order, alone first.
  std::optional<MappedKey> find(KeySym keysym, int low, int high) const;

  // Whether the key type of `keycode` in `layout` preserves Lock anywhere.
  bool preservesLock(KeyCode keycode, unsigned layout) const;

  std::unique_ptr<XkbDescRec, Free> map_;
  std::unique_ptr<xkb_context, Free> context_;
  std::unique_ptr<xkb_keymap, Free> keymap_;
  std::unique_ptr<xkb_state, Free> state_;
  int low_ = 0;
  int high_ = -1;
  unsigned group_ = 0;
  unsigned lockedModifiers_ = 0;
  // What each keycode from low_ types alone and with Shift now.
  std::vector<Typed> alone_;
  std::vector<Typed> shifted_;
};

}  // namespace platform::native
