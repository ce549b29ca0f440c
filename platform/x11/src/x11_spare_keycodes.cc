#include "x11_spare_keycodes.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <string>

namespace platform::native {

namespace {

// The keycodes that no key uses, highest first.
std::vector<KeyCode> freeKeycodes(Display* display) {
  int low = 0, high = 0;
  XDisplayKeycodes(display, &low, &high);
  int perCode = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perCode);
  if (!map) return {};
  std::vector<KeyCode> free;
  for (int code = high; code >= low; --code) {
    const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - low) * perCode;
    if (std::all_of(syms, syms + perCode, [](KeySym keysym) { return keysym == NoSymbol; })) {
      free.push_back(static_cast<KeyCode>(code));
    }
  }
  XFree(map);
  return free;
}

// Gives `keycode` its empty mapping back: no group, no keysym.
void emptyKeycode(Display* display, KeyCode keycode) {
  KeySym none[2] = {NoSymbol, NoSymbol};
  XChangeKeyboardMapping(display, keycode, 2, none, 1);
}

// Maps `keycode` to `keysym` as `spare` tells, in one group, which serves
// every group. The type is given through XKB: a key mapped through the core
// protocol gets the type its keysyms suggest, which Caps Lock may
// capitalise.
bool mapKeycode(Display* display, KeyCode keycode, const SpareKeyType& spare, KeySym keysym) {
  XkbDescPtr map = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!map) return false;
  XkbMapChangesRec changes{};
  int types[XkbNumKbdGroups] = {spare.type};
  bool changed = XkbChangeTypesOfKey(map, keycode, 1, XkbGroup1Mask, types, &changes) == Success;
  if (changed) {
    KeySym* syms = XkbKeySymsPtr(map, keycode);
    for (int level = 0; level < XkbKeyGroupWidth(map, keycode, 0); ++level) {
      syms[level] = level == spare.level ? keysym : spare.other;
    }
    changes.changed |= XkbKeySymsMask;
    changes.first_key_sym = keycode;
    changes.num_key_syms = 1;
    changed = XkbChangeMap(display, map, &changes);
  }
  XkbFreeKeyboard(map, XkbAllComponentsMask, True);
  return changed;
}

std::string hex(KeySym keysym) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(keysym));
  return text;
}

}  // namespace

std::size_t SpareKeycodes::capacity(Display* display) const { return freeKeycodes(display).size() + held_.size(); }

base::Result<MappedKey> SpareKeycodes::map(Display* display, KeySym keysym, LayoutKeys& keys) {
  const std::vector<KeyCode> free = freeKeycodes(display);
  if (free.empty()) {
    return base::failure("keyboard.noFreeKey", "No spare key is free to map the keysym " + hex(keysym) + " to");
  }
  const KeyCode keycode = free.front();
  const std::optional<SpareKeyType> type = keys.spareTypeFor(keysym);
  if (!type) {
    return base::failure("keyboard.mappingFailed", "No key type of the keyboard map types the keysym " + hex(keysym) +
                                                       " with the locks on now");
  }
  if (mapKeycode(display, keycode, *type, keysym)) {
    // The read's round trip also brings any error of the change before it.
    auto mapped = LayoutKeys::read(display);
    if (auto key = mapped ? mapped->keyTyping(keycode, keysym) : std::nullopt) {
      held_.push_back(keycode);
      keys = std::move(*mapped);
      return *key;
    }
  }
  emptyKeycode(display, keycode);
  XSync(display, False);
  return base::failure("keyboard.mappingFailed", "The X server did not map the keysym " + hex(keysym) + " to a spare key");
}

bool SpareKeycodes::holds(KeyCode keycode) const {
  return std::find(held_.begin(), held_.end(), keycode) != held_.end();
}

void SpareKeycodes::release(Display* display) {
  if (held_.empty()) return;
  for (KeyCode keycode : held_) emptyKeycode(display, keycode);
  held_.clear();
  XSync(display, False);
}

}  // namespace platform::native
