#pragma once
// LayoutKeys: the keys of the X server's keyboard map as they type now, in
// the layout group in use (its effective group): with two layouts set up and
// the second one active, a key types the second layout's character, and that
// is the one a window reads. A snapshot of the map, read by read(); the group
// is followed by readGroup(). Not thread-safe; call on the display's thread.
// Internal to platform_x11.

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
  // The server's keyboard map and its group in use now; nullopt when the
  // server does not tell them (no XKB).
  static std::optional<LayoutKeys> read(Display* display);

  // Follows a switch of the group made since; false when the server does not
  // answer.
  bool readGroup(Display* display);

  // The keysym that `keycode` types in the group in use, alone or with
  // Shift; NoSymbol when it types none.
  KeySym keysym(KeyCode keycode, bool shifted) const;

  // The key that types `keysym` in the group in use, alone before with
  // Shift. A key whose keysym names the same character counts too (layouts
  // name their letters by keysyms of their own, the Cyrillic ones for
  // Russian); nullopt when no key types it.
  std::optional<MappedKey> keyFor(KeySym keysym) const;

 private:
  struct FreeMap {
    void operator()(XkbDescPtr map) const;
  };
  LayoutKeys(std::unique_ptr<XkbDescRec, FreeMap> map, unsigned group) : map_(std::move(map)), group_(group) {}

  std::unique_ptr<XkbDescRec, FreeMap> map_;
  unsigned group_ = 0;
};

}  // namespace platform::native
