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

// A keycode and the keysym it is to type, as `type` tells.
struct Mapping {
  KeyCode keycode;
  SpareKeyType type;
  KeySym keysym;
};

// Maps each keycode to its keysym in one group, which serves every group,
// in one request. The type is given through XKB: a key mapped through the
// core protocol gets the type its keysyms suggest, which Caps Lock may
// capitalise.
bool mapKeycodes(Display* display, const std::vector<Mapping>& mappings) {
  XkbDescPtr map = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!map) return false;
  XkbMapChangesRec changes{};
  bool changed = true;
  for (const Mapping& mapping : mappings) {
    int types[XkbNumKbdGroups] = {mapping.type.type};
    if (XkbChangeTypesOfKey(map, mapping.keycode, 1, XkbGroup1Mask, types, &changes) != Success) {
      changed = false;
      break;
    }
    KeySym* syms = XkbKeySymsPtr(map, mapping.keycode);
    for (int level = 0; level < XkbKeyGroupWidth(map, mapping.keycode, 0); ++level) {
      syms[level] = level == mapping.type.level ? mapping.keysym : mapping.type.other;
    }
  }
  if (changed) {
    const auto [low, high] = std::minmax_element(mappings.begin(), mappings.end(),
                                                 [](const Mapping& a, const Mapping& b) { return a.keycode < b.keycode; });
    changes.changed |= XkbKeySymsMask;
    changes.first_key_sym = low->keycode;
    changes.num_key_syms = static_cast<unsigned char>(high->keycode - low->keycode + 1);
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

base::Result<std::vector<KeyCode>> SpareKeycodes::map(Display* display, const std::vector<KeySym>& keysyms, LayoutKeys& keys) {
  const std::vector<KeyCode> free = freeKeycodes(display);
  std::vector<Mapping> mappings;
  for (KeySym keysym : keysyms) {
    if (mappings.size() == free.size()) break;
    const std::optional<SpareKeyType> type = keys.spareTypeFor(keysym);
    if (!type) {
      return base::failure("keyboard.mappingFailed", "No key type of the keyboard map types the keysym " +
                                                         hex(keysym) + " with the locks on now");
    }
    mappings.push_back({free[mappings.size()], *type, keysym});
  }
  if (mappings.empty()) return std::vector<KeyCode>{};
  if (mapKeycodes(display, mappings)) {
    // The read's round trip also brings any error of the change before it.
    auto mapped = LayoutKeys::read(display);
    const auto typesIt = [&](const Mapping& m) { return mapped && mapped->keyTyping(m.keycode, m.keysym); };
    if (std::all_of(mappings.begin(), mappings.end(), typesIt)) {
      std::vector<KeyCode> keycodes;
      for (const Mapping& m : mappings) keycodes.push_back(m.keycode);
      held_.insert(held_.end(), keycodes.begin(), keycodes.end());
      keys = std::move(*mapped);
      return keycodes;
    }
  }
  for (const Mapping& m : mappings) emptyKeycode(display, m.keycode);
  XSync(display, False);
  return base::failure("keyboard.mappingFailed", "The X server did not map the keysym " + hex(mappings.front().keysym) +
                                                     (mappings.size() > 1 ? " and the others with it" : "") +
                                                     " to spare keys");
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
