#include "xtest_keyboard.h"

#include "xlib.h"

#include <vector>

#include "base/text.h"
#include "x11_keys.h"
#include "x11_paste_key.h"
#include "x11_windows.h"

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

// The keysym of a Unicode code point.
KeySym keysymFor(char32_t c) {
  if (c == '\n' || c == '\r') return XK_Return;
  if (c == '\t') return XK_Tab;
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return static_cast<KeySym>(c);
  return static_cast<KeySym>(0x01000000 | c);
}

// A keycode that no key uses, to map a missing character onto; 0 when none.
KeyCode spareKeycode(Display* display) {
  int low = 0, high = 0;
  XDisplayKeycodes(display, &low, &high);
  int perCode = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perCode);
  if (!map) return 0;
  KeyCode spare = 0;
  for (int code = high; code >= low && !spare; --code) {
    bool empty = true;
    for (int i = 0; i < perCode; ++i) empty = empty && map[(code - low) * perCode + i] == NoSymbol;
    if (empty) spare = static_cast<KeyCode>(code);
  }
  XFree(map);
  return spare;
}

}  // namespace

XTestKeyboard::~XTestKeyboard() {
  if (display_) XCloseDisplay(display_);
}

base::Status XTestKeyboard::connectLocked() {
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
  return {};
}

base::Status XTestKeyboard::postChordLocked(KeyCombination chord) {
  auto key = keycodeFor(display_, chord.keyCode);
  if (!key) return base::failure("keyboard.unknownKey", "The key " + displayText(chord) + " is not on this keyboard");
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

base::Status XTestKeyboard::checkFocusLocked(int pid) {
  int focused = focusedPid(display_);
  if (pid <= 0 || focused != pid) {
    return base::failure("keyboard.notFocused",
                         "No window of process " + std::to_string(pid) + " has the keyboard focus");
  }
  return {};
}

base::Status XTestKeyboard::postChord(KeyCombination chord) {
  std::lock_guard lock(mutex_);
  if (auto status = connectLocked(); !status) return status;
  // A paste goes in as the focused window takes one (see x11_paste_key.h).
  if (chord == chord::paste) chord = pasteKeyForFocus(display_);
  return postChordLocked(chord);
}

base::Status XTestKeyboard::postChordToProcess(int pid, KeyCombination chord) {
  std::lock_guard lock(mutex_);
  if (auto status = connectLocked(); !status) return status;
  if (auto status = checkFocusLocked(pid); !status) return status;
  return postChordLocked(chord);
}

void XTestKeyboard::typeKeysymLocked(KeySym keysym) {
  KeyCode keycode = XKeysymToKeycode(display_, keysym);
  bool shifted = false;
  if (keycode != 0) {
    if (XkbKeycodeToKeysym(display_, keycode, 0, 0) == keysym) {
      shifted = false;
    } else if (XkbKeycodeToKeysym(display_, keycode, 0, 1) == keysym) {
      shifted = true;
    } else {
      keycode = 0;
    }
  }
  KeyCode spare = 0;
  if (keycode == 0) {
    spare = spareKeycode(display_);
    if (spare == 0) return;
    KeySym both[2] = {keysym, keysym};
    XChangeKeyboardMapping(display_, spare, 2, both, 1);
    XSync(display_, False);
    keycode = spare;
  }
  KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
  if (shifted && shift) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
  XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
  XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
  if (shifted && shift) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
  XSync(display_, False);
  if (spare) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display_, spare, 2, none, 1);
    XSync(display_, False);
  }
}

base::Status XTestKeyboard::typeTextToProcess(int pid, std::string_view text) {
  if (!base::text::isValidUtf8(text)) return base::failure("keyboard.invalidText", "The text is not valid UTF-8");
  std::lock_guard lock(mutex_);
  if (auto status = connectLocked(); !status) return status;
  if (auto status = checkFocusLocked(pid); !status) return status;
  releaseHeldModifiers(display_);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = base::text::utf8SequenceLength(text, i);
    if (length == 0) break;
    char32_t c = 0;
    auto first = static_cast<unsigned char>(text[i]);
    c = length == 1 ? first : first & (0xff >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    i += length;
    // The focus may move while typing: stop before a key reaches another window.
    if (auto status = checkFocusLocked(pid); !status) return status;
    typeKeysymLocked(keysymFor(c));
  }
  return {};
}

}  // namespace platform::native
