#include "x11_keys.h"

#include "xlib.h"

namespace platform::native {

std::optional<KeyCode> keycodeFor(Display* display, std::uint16_t code) {
  const KeyInfo* key = findKey(code);
  if (!key || key->x11KeysymName.empty()) return std::nullopt;
  KeySym keysym = XStringToKeysym(std::string(key->x11KeysymName).c_str());
  if (keysym == NoSymbol) return std::nullopt;
  KeyCode keycode = XKeysymToKeycode(display, keysym);
  if (keycode == 0) return std::nullopt;
  return keycode;
}

const KeyInfo* keyForKeycode(Display* display, KeyCode keycode) {
  for (unsigned level = 0; level < 2; ++level) {
    KeySym keysym = XkbKeycodeToKeysym(display, keycode, 0, level);
    if (keysym == NoSymbol) continue;
    const char* name = XKeysymToString(keysym);
    if (const KeyInfo* key = name ? findKeyByX11Name(name) : nullptr) return key;
  }
  return nullptr;
}

unsigned grabMask(std::uint32_t modifiers) {
  unsigned mask = 0;
  if (modifiers & modifier::option) mask |= Mod1Mask;
  if (modifiers & modifier::command) mask |= Mod4Mask;
  if (modifiers & modifier::control) mask |= ControlMask;
  if (modifiers & modifier::shift) mask |= ShiftMask;
  return mask;
}

unsigned numLockMask(Display* display) {
  KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
  if (numLock == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  unsigned mask = 0;
  for (int modifierIndex = 0; modifierIndex < 8 && !mask; ++modifierIndex) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[modifierIndex * map->max_keypermod + k] == numLock) {
        mask = 1u << modifierIndex;
        break;
      }
    }
  }
  XFreeModifiermap(map);
  return mask;
}

bool isModifierKeysym(KeySym keysym) {
  switch (keysym) {
    case XK_Shift_L: case XK_Shift_R:
    case XK_Control_L: case XK_Control_R:
    case XK_Alt_L: case XK_Alt_R:
    case XK_Meta_L: case XK_Meta_R:
    case XK_Super_L: case XK_Super_R:
    case XK_Hyper_L: case XK_Hyper_R:
    case XK_ISO_Level3_Shift: case XK_Mode_switch:
      return true;
    default:
      return false;
  }
}

}  // namespace platform::native
