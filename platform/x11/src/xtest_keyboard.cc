#include "xtest_keyboard.h"

#include "xlib.h"

#include <vector>

#include "x11_keys.h"

namespace platform::native {

namespace {

// The modifier keys a chord presses, in order.
std::vector<KeySym> modifierKeys(std::uint32_t modifiers) {
  std::vector<KeySym> keys;
  if (modifiers & (modifier::command | modifier::control)) keys.push_back(XK_Control_L);
  if (modifiers & modifier::option) keys.push_back(XK_Alt_L);
  if (modifiers & modifier::shift) keys.push_back(XK_Shift_L);
  return keys;
}

void releaseHeldModifiers(Display* display) {
  char keys[32] = {};
  XQueryKeymap(display, keys);
  for (int keycode = 8; keycode < 256; ++keycode) {
    if (!(keys[keycode / 8] & (1 << (keycode % 8)))) continue;
    KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
    if (isModifierKeysym(keysym)) XTestFakeKeyEvent(display, static_cast<unsigned>(keycode), False, CurrentTime);
  }
}

}  // namespace

XTestKeyboard::~XTestKeyboard() {
  if (display_) XCloseDisplay(display_);
}

base::Status XTestKeyboard::postChord(KeyCombination chord) {
  std::lock_guard lock(mutex_);
  if (!display_) {
    XInitThreads();
    display_ = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
    int event = 0, error = 0, major = 0, minor = 0;
    if (display_ && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
      XCloseDisplay(display_);
      display_ = nullptr;
      return base::failure("keyboard.unsupported", "The X server does not offer synthetic keys (XTest)");
    }
  }
  if (!display_) return base::failure("x11.unavailable", "There is no X display to type into");

  auto key = keycodeFor(display_, chord.keyCode);
  if (!key) return base::failure("keyboard.unknownKey", "The key " + describe(chord) + " is not on this keyboard");
  std::vector<KeyCode> modifiers;
  for (KeySym keysym : modifierKeys(chord.modifiers)) {
    KeyCode keycode = XKeysymToKeycode(display_, keysym);
    if (keycode == 0) return base::failure("keyboard.unknownKey", "This keyboard has no modifier key for the chord");
    modifiers.push_back(keycode);
  }

  releaseHeldModifiers(display_);
  for (KeyCode keycode : modifiers) XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
  XTestFakeKeyEvent(display_, *key, True, CurrentTime);
  XTestFakeKeyEvent(display_, *key, False, CurrentTime);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
    XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  }
  XSync(display_, False);
  return {};
}

}  // namespace platform::native
