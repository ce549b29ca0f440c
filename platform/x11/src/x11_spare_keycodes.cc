#include "x11_spare_keycodes.h"

#include <algorithm>
#include <array>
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

// Maps `keycode` to `levels` (NoSymbol twice empties it). A key of one group
// types it in every group; the server gives it the key type its keysyms
// suggest (a letter's two cases: Shift and Caps Lock choose between them).
void mapKeycode(Display* display, KeyCode keycode, std::array<KeySym, 2> levels) {
  XChangeKeyboardMapping(display, keycode, 2, levels.data(), 1);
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
  // A letter's two cases on one key serve both, and type the small letter
  // under Caps Lock (with Shift) where the server takes them for a letter;
  // else the character on both levels, which Caps Lock leaves alone where
  // the server takes it for no letter.
  KeySym lower = NoSymbol, upper = NoSymbol;
  XConvertCase(keysym, &lower, &upper);
  std::vector<std::array<KeySym, 2>> candidates;
  if (lower != upper) candidates.push_back({lower, upper});
  candidates.push_back({keysym, keysym});
  for (const auto& levels : candidates) {
    mapKeycode(display, keycode, levels);
    // The read's round trip also brings any error of the change before it.
    auto mapped = LayoutKeys::read(display);
    if (auto key = mapped ? mapped->keyTyping(keycode, keysym) : std::nullopt) {
      held_.push_back(keycode);
      keys = std::move(*mapped);
      return *key;
    }
  }
  mapKeycode(display, keycode, {NoSymbol, NoSymbol});
  XSync(display, False);
  return base::failure("keyboard.mappingFailed", "The X server did not map the keysym " + hex(keysym) + " to a spare key");
}

void SpareKeycodes::release(Display* display) {
  if (held_.empty()) return;
  for (KeyCode keycode : held_) mapKeycode(display, keycode, {NoSymbol, NoSymbol});
  held_.clear();
  XSync(display, False);
}

}  // namespace platform::native
