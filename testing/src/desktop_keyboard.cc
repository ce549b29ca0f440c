#include "testing/desktop_keyboard.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "base/child_process.h"

// After our headers: Xlib's Status macro would rename base::Status.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#undef Status

namespace qmtest {

namespace {

// Runs `change` on a connection of its own, then reads the state back.
template <class Change>
base::Result<XkbStateRec> stateAfter(const std::string& display, Change change) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return base::failure("keyboard.display", "Cannot open the display " + display);
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(connection, &opcode, &event, &error, &major, &minor)) {
    XCloseDisplay(connection);
    return base::failure("keyboard.xkb", "The display " + display + " has no XKB");
  }
  change(connection);
  XSync(connection, False);
  XkbStateRec state{};
  const bool read = XkbGetState(connection, XkbUseCoreKbd, &state) == 0;
  XCloseDisplay(connection);
  if (!read) return base::failure("keyboard.xkb", "The display " + display + " does not tell its keyboard state");
  return state;
}

template <class Change>
base::Result<KeyboardLocks> withDisplay(const std::string& display, Change change) {
  auto state = stateAfter(display, change);
  if (!state.ok()) return base::failure(state.error());
  return KeyboardLocks{state->locked_group, (state->locked_mods & LockMask) != 0};
}

}  // namespace

base::Status setKeyboardLayouts(const std::string& display, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"-display", display});
  base::ChildProcessSpec spec{.program = "/usr/bin/setxkbmap", .arguments = std::move(arguments)};
  spec.timeout = std::chrono::seconds(10);
  auto result = base::ChildProcess::run(spec);
  if (!result.ok()) return base::failure(result.error());
  if (!result->succeeded()) return base::failure("keyboard.setxkbmap", "setxkbmap failed: " + result->standardError);
  return {};
}

base::Status lockLayoutGroup(const std::string& display, unsigned group) {
  auto locks = withDisplay(display, [&](Display* connection) { XkbLockGroup(connection, XkbUseCoreKbd, group); });
  if (!locks.ok()) return base::failure(locks.error());
  if (locks->group != group) return base::failure("keyboard.group", "The layout group did not change");
  return {};
}

base::Status lockCapsLock(const std::string& display, bool locked) {
  auto locks = withDisplay(display, [&](Display* connection) {
    XkbLockModifiers(connection, XkbUseCoreKbd, LockMask, locked ? LockMask : 0);
  });
  if (!locks.ok()) return base::failure(locks.error());
  if (locks->capsLock != locked) return base::failure("keyboard.capsLock", "Caps Lock did not change");
  return {};
}

base::Result<KeyboardLocks> keyboardLocks(const std::string& display) {
  return withDisplay(display, [](Display*) {});
}

base::Status lockModifiers(const std::string& display, unsigned mask, bool locked) {
  if (mask == 0) return {};
  auto state = stateAfter(display, [&](Display* connection) {
    XkbLockModifiers(connection, XkbUseCoreKbd, mask, locked ? mask : 0);
  });
  if (!state.ok()) return base::failure(state.error());
  if (((state->locked_mods & mask) == mask) != locked) return base::failure("keyboard.lock", "The lock did not change");
  return {};
}

base::Result<std::pair<unsigned, unsigned>> lockedModifiersAndGroup(const std::string& display) {
  auto state = stateAfter(display, [](Display*) {});
  if (!state.ok()) return base::failure(state.error());
  return std::pair<unsigned, unsigned>{state->locked_mods, state->locked_group};
}

std::vector<unsigned> freeKeycodesThrough(void* display) {
  auto* connection = static_cast<Display*>(display);
  int low = 0, high = 0, perCode = 0;
  XDisplayKeycodes(connection, &low, &high);
  KeySym* map = XGetKeyboardMapping(connection, static_cast<KeyCode>(low), high - low + 1, &perCode);
  std::vector<unsigned> free;
  for (int code = high; map && code >= low; --code) {
    const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - low) * perCode;
    if (std::all_of(syms, syms + perCode, [](KeySym keysym) { return keysym == NoSymbol; })) {
      free.push_back(static_cast<unsigned>(code));
    }
  }
  if (map) XFree(map);
  return free;
}

std::vector<unsigned> freeKeycodes(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return {};
  auto free = freeKeycodesThrough(connection);
  XCloseDisplay(connection);
  return free;
}

std::string keyboardMapText(const std::string& display) {
  base::ChildProcessSpec spec{.program = "/usr/bin/xkbcomp", .arguments = {"-xkb", display, "-"}};
  spec.timeout = std::chrono::seconds(60);
  auto run = base::ChildProcess::run(spec);
  if (!run.ok() || !run->succeeded()) return {};
  return run->standardOutput;
}

}  // namespace qmtest
