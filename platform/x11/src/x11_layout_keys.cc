#include "x11_layout_keys.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <initializer_list>

namespace platform::native {

void LayoutKeys::FreeMap::operator()(XkbDescPtr map) const { XkbFreeKeyboard(map, XkbAllComponentsMask, True); }

std::optional<LayoutKeys> LayoutKeys::read(Display* display) {
  XkbDescPtr map = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!map) return std::nullopt;
  LayoutKeys keys(std::unique_ptr<XkbDescRec, FreeMap>(map), 0);
  if (!keys.readGroup(display)) return std::nullopt;
  return keys;
}

bool LayoutKeys::readGroup(Display* display) {
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return false;
  group_ = state.group;
  return true;
}

KeySym LayoutKeys::keysym(KeyCode keycode, bool shifted) const {
  // As the server and the windows translate a key: the key's own groups
  // (a key with fewer groups brings the group into its range), and the
  // level its type gives Shift.
  KeySym found = NoSymbol;
  XkbTranslateKeyCode(map_.get(), keycode, XkbBuildCoreState(shifted ? ShiftMask : 0, group_), nullptr, &found);
  return found;
}

std::optional<MappedKey> LayoutKeys::keyFor(KeySym wanted) const {
  const std::uint32_t character = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(wanted));
  // Control characters (Return, Tab) go by their own keysyms only: the
  // keypad's Enter is no line break to every window.
  const bool printable = character >= 0x20 && character != 0x7f;
  for (bool sameCharacter : {false, true}) {
    if (sameCharacter && !printable) break;
    for (bool shifted : {false, true}) {
      for (int keycode = map_->min_key_code; keycode <= map_->max_key_code; ++keycode) {
        const KeySym found = keysym(static_cast<KeyCode>(keycode), shifted);
        if (found == NoSymbol) continue;
        const bool types = sameCharacter ? xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(found)) == character
                                         : found == wanted;
        if (types) return MappedKey{static_cast<KeyCode>(keycode), shifted};
      }
    }
  }
  return std::nullopt;
}

}  // namespace platform::native
