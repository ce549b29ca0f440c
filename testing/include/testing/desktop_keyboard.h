#pragma once
// The keyboard of a test desktop set up as users have theirs: a second
// layout (setxkbmap), the layout group in use, and Caps Lock. Each call
// opens its own connection to the display and returns once the server
// shows the change.

#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace qmtest {

// The locks of the display's keyboard now.
struct KeyboardLocks {
  unsigned group = 0;  // the locked layout group (0 is the first)
  bool capsLock = false;
  bool operator==(const KeyboardLocks&) const = default;
};

// Runs setxkbmap on `display` with `arguments` ({"-layout", "us,ru"}).
base::Status setKeyboardLayouts(const std::string& display, std::vector<std::string> arguments);
// Locks the layout group `group`, as a layout switch does.
base::Status lockLayoutGroup(const std::string& display, unsigned group);
// Turns Caps Lock on or off, as its key does.
base::Status lockCapsLock(const std::string& display, bool locked);
base::Result<KeyboardLocks> keyboardLocks(const std::string& display);
// Locks or unlocks the modifiers of core `mask` (ShiftMask is what Shift
// Lock locks under caps:shiftlock), as their lock keys do.
base::Status lockModifiers(const std::string& display, unsigned mask, bool locked);
// Every modifier locked now (core masks), and the group: what a test leaves
// as it found it.
base::Result<std::pair<unsigned, unsigned>> lockedModifiersAndGroup(const std::string& display);
// The keycodes of the display's keyboard map that no key uses (those a
// program may map for characters the layouts lack), highest first; empty
// when the display cannot be opened.
std::vector<unsigned> freeKeycodes(const std::string& display);
// The same through an open connection (a Display*), such as one that holds
// the display (DisplayGrab::connection()).
std::vector<unsigned> freeKeycodesThrough(void* display);
// The display's keyboard map as xkbcomp writes it (keycodes, types,
// compatibility map and symbols); empty when it could not be read.
std::string keyboardMapText(const std::string& display);

}  // namespace qmtest
