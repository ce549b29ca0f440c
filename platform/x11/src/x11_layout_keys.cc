#include "x11_layout_keys.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <initializer_list>

namespace platform::native {

namespace {

std::uint32_t characterOf(KeySym keysym) { return xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym)); }

}  // namespace

void LayoutKeys::FreeMap::operator()(XkbDescPtr map) const { XkbFreeKeyboard(map, XkbAllComponentsMask, True); }

std::optional<LayoutKeys> LayoutKeys::read(Display* display) {
  XkbDescPtr map = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!map) return std::nullopt;
  LayoutKeys keys{std::unique_ptr<XkbDescRec, FreeMap>(map)};
  if (!keys.readState(display)) return std::nullopt;
  return keys;
}

bool LayoutKeys::readState(Display* display) {
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return false;
  group_ = state.group;
  // Latched modifiers act on the next key only, and held ones are released
  // before typing: the locks stay for every key.
  lockedModifiers_ = state.locked_mods;
  return true;
}

KeySym LayoutKeys::keysym(KeyCode keycode, bool shifted) const {
  // As the server and the windows translate a key: the key's own groups
  // (a key with fewer groups brings the group into its range), and the
  // level its type gives Shift and the locks.
  const unsigned modifiers = (shifted ? ShiftMask : 0) | lockedModifiers_;
  KeySym found = NoSymbol;
  unsigned consumed = 0;
  XkbTranslateKeyCode(map_.get(), keycode, XkbBuildCoreState(modifiers, group_), &consumed, &found);
  // Caps Lock on a key whose type leaves it aside (a key of two levels that
  // are not a letter's cases): windows still write the letter's capital.
  if ((modifiers & LockMask) && !(consumed & LockMask) && found != NoSymbol) {
    KeySym lower = NoSymbol, upper = NoSymbol;
    XConvertCase(found, &lower, &upper);
    found = upper;
  }
  return found;
}

std::optional<MappedKey> LayoutKeys::find(KeySym wanted, int low, int high) const {
  const std::uint32_t character = characterOf(wanted);
  // Control characters (Return) go by their own keysyms only: the keypad's
  // Enter is no line break to every window.
  const bool printable = character >= 0x20 && character != 0x7f;
  for (bool sameCharacter : {false, true}) {
    if (sameCharacter && !printable) break;
    for (bool shifted : {false, true}) {
      for (int keycode = low; keycode <= high; ++keycode) {
        const KeySym found = keysym(static_cast<KeyCode>(keycode), shifted);
        if (found == NoSymbol) continue;
        const bool types = sameCharacter ? characterOf(found) == character : found == wanted;
        if (types) return MappedKey{static_cast<KeyCode>(keycode), shifted};
      }
    }
  }
  return std::nullopt;
}

std::optional<MappedKey> LayoutKeys::keyFor(KeySym wanted) const {
  return find(wanted, map_->min_key_code, map_->max_key_code);
}

std::optional<MappedKey> LayoutKeys::keyTyping(KeyCode keycode, KeySym wanted) const {
  return find(wanted, keycode, keycode);
}

}  // namespace platform::native
