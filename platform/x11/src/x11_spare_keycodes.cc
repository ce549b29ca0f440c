#include "x11_spare_keycodes.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "x11_layout_keys.h"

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

// Maps `keycode` to `keysym` on both of its first levels (NoSymbol empties
// it). A key of one group types it in every group.
void mapKeycode(Display* display, KeyCode keycode, KeySym keysym) {
  KeySym both[2] = {keysym, keysym};
  XChangeKeyboardMapping(display, keycode, 2, both, 1);
}

// True when the server's map now has `keycode` type `keysym` alone in the
// group in use. The round trip also brings any error of the change before it.
bool serverMaps(Display* display, KeyCode keycode, KeySym keysym) {
  auto keys = LayoutKeys::read(display);
  return keys && keys->keysym(keycode, false) == keysym;
}

std::string hex(KeySym keysym) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(keysym));
  return text;
}

}  // namespace

std::optional<KeySym> SpareKeycodes::firstWithoutSpare(Display* display, const std::vector<KeySym>& keysyms) const {
  std::set<KeySym> placed;
  for (const auto& entry : held_) placed.insert(entry.second);
  std::size_t free = freeKeycodes(display).size();
  for (KeySym keysym : keysyms) {
    if (placed.count(keysym)) continue;
    if (free == 0) return keysym;
    --free;
    placed.insert(keysym);
  }
  return std::nullopt;
}

base::Result<KeyCode> SpareKeycodes::keycodeFor(Display* display, KeySym keysym) {
  auto held = std::find_if(held_.begin(), held_.end(), [&](const auto& entry) { return entry.second == keysym; });
  if (held != held_.end()) return held->first;
  const std::vector<KeyCode> free = freeKeycodes(display);
  if (free.empty()) {
    return base::failure("keyboard.unknownKey", "No spare key is free to map the keysym " + hex(keysym) + " to");
  }
  const KeyCode keycode = free.front();
  mapKeycode(display, keycode, keysym);
  if (!serverMaps(display, keycode, keysym)) {
    mapKeycode(display, keycode, NoSymbol);
    XSync(display, False);
    return base::failure("keyboard.mappingFailed",
                         "The X server did not map the keysym " + hex(keysym) + " to a spare key");
  }
  held_.emplace_back(keycode, keysym);
  return keycode;
}

void SpareKeycodes::release(Display* display) {
  if (held_.empty()) return;
  for (const auto& [keycode, keysym] : held_) mapKeycode(display, keycode, NoSymbol);
  held_.clear();
  XSync(display, False);
}

}  // namespace platform::native
