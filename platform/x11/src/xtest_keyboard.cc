#include "xtest_keyboard.h"

#include "xlib.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "x11_keys.h"
#include "x11_paste_key.h"
#include "x11_us_key_names.h"
#include "x11_windows.h"

namespace platform::native {

namespace {

// Locked, these modifiers change what an acting key does (Shift+Return
// breaks the line where Return sends, Control+Shift+A is not select-all),
// and Control, Alt (Mod1) or Super (Mod4) turn every typed character into a
// shortcut. Caps Lock and Num Lock change no shortcut.
constexpr unsigned kActingModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// "Shift", "Control+Alt": the acting modifiers of `mask`.
std::string modifierNames(unsigned mask) {
  static constexpr std::pair<unsigned, const char*> kNames[] = {
      {ControlMask, "Control"}, {Mod1Mask, "Alt"}, {ShiftMask, "Shift"}, {Mod4Mask, "Super"}};
  std::string names;
  for (const auto& [bit, name] : kNames) {
    if (!(mask & bit)) continue;
    if (!names.empty()) names += '+';
    names += name;
  }
  return names;
}

base::Status lockedModifier(unsigned mask, const std::string& what) {
  return base::failure("keyboard.lockedModifier",
                       "The locked " + modifierNames(mask) + " would make " + what +
                           " act as another key; the lock stays as the user set it and no key was posted");
}

// The core modifier masks a chord presses.
unsigned chordMask(std::uint32_t modifiers) {
  unsigned mask = 0;
  if (modifiers & (modifier::command | modifier::control)) mask |= ControlMask;
  if (modifiers & modifier::option) mask |= Mod1Mask;
  if (modifiers & modifier::shift) mask |= ShiftMask;
  return mask;
}

// No key gives the modifier of `mask` (with the modifiers pressed before it
// held) without switching the layout group.
base::Status noModifierKey(unsigned mask) {
  return base::failure("keyboard.unknownKey",
                       "No key of this keyboard gives " + modifierNames(mask) + " without switching the layout group");
}

// The keys a chord presses as the user would name them: "Control+C".
std::string pressedKeys(KeyCombination chord) {
  std::string text = modifierNames(chordMask(chord.modifiers));
  const KeyInfo* key = findKey(chord.keyCode);
  if (!text.empty()) text += '+';
  text += key ? std::string(key->label) : "key#" + std::to_string(chord.keyCode);
  return text;
}

// The keys that give a chord's modifiers, pressed in this order: each on a
// key whose action is that modifier with the ones before it held, never on
// one that switches the layout group.
base::Result<std::vector<KeyCode>> modifierKeys(const LayoutKeys& keys, std::uint32_t modifiers) {
  std::vector<KeyCode> keycodes;
  unsigned held = 0;
  for (unsigned mask : {ControlMask, Mod1Mask, ShiftMask}) {
    if (!(chordMask(modifiers) & mask)) continue;
    const auto keycode = keys.modifierKey(mask, held);
    if (!keycode) {
      const auto missing = noModifierKey(mask).error();
      return base::failure(missing.code, missing.message + "; no key was posted");
    }
    keycodes.push_back(*keycode);
    held |= mask;
  }
  return keycodes;
}

// Fails when a modifier locked beside those the chord presses itself would
// change it.
base::Status checkLockedBeside(const LayoutKeys& keys, KeyCombination chord) {
  if (const unsigned locked = keys.lockedModifiers() & kActingModifiers & ~chordMask(chord.modifiers)) {
    return lockedModifier(locked, pressedKeys(chord));
  }
  return {};
}

void releaseHeldModifiers(Display* display, const LayoutKeys& keys) {
  char held[32] = {};
  XQueryKeymap(display, held);
  for (int keycode = 8; keycode < 256; ++keycode) {
    if (!(held[keycode / 8] & (1 << (keycode % 8)))) continue;
    if (isModifierKeysym(keys.keysym(static_cast<KeyCode>(keycode), false))) {
      XTestFakeKeyEvent(display, static_cast<unsigned>(keycode), False, CurrentTime);
    }
  }
}

// The keysym of a Unicode code point.
KeySym keysymFor(char32_t c) {
  if (c == '\n' || c == '\r') return XK_Return;
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return static_cast<KeySym>(c);
  return static_cast<KeySym>(0x01000000 | c);
}

// One character of a text to type.
struct Character {
  std::string_view text;  // its UTF-8 bytes
  char32_t codePoint;
  KeySym keysym;
};

// The characters of well-formed UTF-8 `text`.
std::vector<Character> charactersOf(std::string_view text) {
  std::vector<Character> characters;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = base::text::utf8SequenceLength(text, i);
    char32_t c = base::text::codePointAt(text, i).value();
    characters.push_back({text.substr(i, length), c, keysymFor(c)});
    i += length;
  }
  return characters;
}

// "é" (U+00E9), for messages.
std::string describe(const Character& character) {
  return "\"" + std::string(character.text) + "\" (" + base::text::codePointName(character.codePoint) + ")";
}

// Succeeds when the locks let the characters be text: no Control, Alt or
// Super locked, and no Shift locked where a line break's Return would
// become Shift+Return.
base::Status checkLocks(const LayoutKeys& keys, const std::vector<Character>& characters) {
  const unsigned locked = keys.lockedModifiers() & kActingModifiers;
  if (const unsigned shortcut = locked & ~ShiftMask) return lockedModifier(shortcut, "the text's characters");
  const bool lineBreak =
      std::any_of(characters.begin(), characters.end(), [](const Character& c) { return c.keysym == XK_Return; });
  if (lineBreak && locked) return lockedModifier(locked, "the line break's Return key");
  return {};
}

// Succeeds when every character of a text can be typed with the locks on
// now: through a key of the layout, or through a spare keycode, free now or
// once those of earlier text are given back, with a key type that types it.
base::Status checkTypeable(Display* display, const SpareKeycodes& spares, const LayoutKeys& keys,
                           const std::vector<Character>& characters) {
  if (auto status = checkLocks(keys, characters); !status) return status;
  const bool spareKeys = spares.capacity(display) > 0;
  const auto missing = std::find_if(characters.begin(), characters.end(), [&](const Character& c) {
    return !keys.keyFor(c.keysym) && !(spareKeys && keys.spareTypeFor(c.keysym));
  });
  if (missing == characters.end()) {
    // A character typed with Shift needs a key that gives it.
    if (keys.modifierKey(ShiftMask, 0)) return {};
    const auto shifted = std::find_if(characters.begin(), characters.end(), [&](const Character& c) {
      const auto key = keys.keyFor(c.keysym);
      return key ? key->shifted : keys.spareTypeFor(c.keysym)->shifted;
    });
    if (shifted == characters.end()) return {};
    return base::failure("keyboard.unknownKey", "The character " + describe(*shifted) + " cannot be typed: " +
                                                    noModifierKey(ShiftMask).error().message + "; nothing was typed");
  }
  return base::failure("keyboard.unknownKey", "The character " + describe(*missing) +
                                                  " cannot be typed: it is not on the keyboard and no spare key " +
                                                  (spareKeys ? "can type it with the locks on now" : "is free to map it to") +
                                                  "; nothing was typed");
}

// Maps spare keycodes, in one change, to the characters that no key types,
// as many as are free; the keycodes mapped.
base::Result<std::vector<KeyCode>> mapKeysFor(Display* display, SpareKeycodes& spares,
                                              const std::vector<Character>& characters, LayoutKeys& keys) {
  // Each with the other case its key types on another level ("É" beside
  // "é" under Caps Lock), which needs no key of its own where the key
  // types it; where it does not, a later call maps it.
  std::vector<KeySym> missing;
  std::vector<KeySym> planned;
  for (const Character& character : characters) {
    if (keys.keyFor(character.keysym)) continue;
    if (std::find(planned.begin(), planned.end(), character.keysym) != planned.end()) continue;
    missing.push_back(character.keysym);
    planned.push_back(character.keysym);
    if (auto type = keys.spareTypeFor(character.keysym); type && type->other != NoSymbol) planned.push_back(type->other);
  }
  if (missing.empty()) return std::vector<KeyCode>{};
  return spares.map(display, missing, keys);
}

// Posts one key event; false when the server's XTest did not take it.
bool postKey(Display* display, KeyCode keycode, bool press) {
  return XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime) != 0;
}

base::Status notPosted() {
  return base::failure("keyboard.unsupported", "The X server did not take the synthetic key events (XTest)");
}

base::Status notFocused(int pid) {
  return base::failure("keyboard.notFocused", "No window of process " + std::to_string(pid) + " has the keyboard focus");
}

base::Status closed() {
  return base::failure("keyboard.closed", "The keyboard was closed as its process ends; no key was posted");
}

// The window with the input focus; None when none or the pointer's.
Window focusedWindow(Display* display) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus == PointerRoot ? None : focus;
}

}  // namespace

XTestKeyboard::~XTestKeyboard() {
  if (!display_) return;
  spares_.release(display_);
  XCloseDisplay(display_);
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

base::Result<LayoutKeys> XTestKeyboard::layoutKeysLocked() {
  auto keys = LayoutKeys::read(display_);
  if (!keys) return base::failure("keyboard.unsupported", "The X server does not tell its keyboard map (XKB)");
  return std::move(*keys);
}

std::optional<KeyCode> XTestKeyboard::chordKeyLocked(const LayoutKeys& keys, std::uint16_t code,
                                                     ChordKey place) const {
  const KeyInfo* info = findKey(code);
  if (!info || info->x11KeysymName.empty()) return std::nullopt;
  const KeySym keysym = XStringToKeysym(std::string(info->x11KeysymName).c_str());
  if (keysym == NoSymbol) return std::nullopt;
  const auto usPlace = [&]() -> std::optional<KeyCode> {
    if (auto name = usKeyName(keysym)) return keys.keycodeNamed(*name);
    return std::nullopt;
  };
  if (place == ChordKey::usPlace) return usPlace();
  // Never a spare key mapped for typing, which browsers take for no key at
  // all. The key that types the keysym in the group in use (where Dvorak
  // has "c"), as toolkits and pages matching by character read it; else a
  // key that has it in another group or level.
  if (auto typing = keys.keyFor(keysym); typing && !spares_.holds(typing->keycode)) return typing->keycode;
  const KeyCode keycode = XKeysymToKeycode(display_, keysym);
  if (keycode != 0 && !spares_.holds(keycode)) return keycode;
  // A layout without Latin letters: the letter's place on the US layout.
  return usPlace();
}

base::Result<XTestKeyboard::ChordKeys> XTestKeyboard::chordKeysLocked(const LayoutKeys& keys, KeyCombination chord,
                                                                        ChordKey place) const {
  // A modifier no key gives fails the chord whichever key its letter goes
  // on: told first, so that a chord asked for at its US place is not said
  // to be pressed there already when nothing could be pressed.
  auto modifiers = modifierKeys(keys, chord.modifiers);
  if (!modifiers.ok()) return base::failure(modifiers.error());
  auto key = chordKeyLocked(keys, chord.keyCode, ChordKey::character);
  if (place == ChordKey::usPlace) {
    const auto atUsPlace = chordKeyLocked(keys, chord.keyCode, ChordKey::usPlace);
    if (!atUsPlace || atUsPlace == key) {
      return base::failure("keyboard.sameKey", "The key of " + pressedKeys(chord) +
                                                   " pressed by its character is the one at its place on the US "
                                                   "layout; no key was posted");
    }
    key = atUsPlace;
  }
  if (!key) return base::failure("keyboard.unknownKey", "The key " + pressedKeys(chord) + " is not on this keyboard");
  return ChordKeys{std::move(*modifiers), *key};
}

base::Status XTestKeyboard::postChordLocked(KeyCombination chord, ChordKey place) {
  auto keys = layoutKeysLocked();
  if (!keys.ok()) return base::failure(keys.error());
  auto chordKeys = chordKeysLocked(*keys, chord, place);
  if (!chordKeys.ok()) return base::failure(chordKeys.error());
  const auto& modifiers = chordKeys->modifiers;
  releaseHeldModifiers(display_, *keys);
  bool posted = true;
  for (KeyCode keycode : modifiers) posted = postKey(display_, keycode, true) && posted;
  posted = postKey(display_, chordKeys->key, true) && posted;
  posted = postKey(display_, chordKeys->key, false) && posted;
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) posted = postKey(display_, *it, false) && posted;
  XSync(display_, False);
  if (!posted) return notPosted();
  return {};
}

base::Status XTestKeyboard::checkFocusLocked(int pid, TypingTarget& target) {
  const Window focus = focusedWindow(display_);
  if (target.empty()) {
    if (pid <= 0 || focus == None || owningPid(display_, focus) != pid) return notFocused(pid);
    target.window = focus;
    return {};
  }
  if (pid <= 0 || focus != static_cast<Window>(target.window) || owningPid(display_, focus) != pid) {
    return base::failure("keyboard.notFocused", "The window the keys of this message went into no longer has the "
                                                "keyboard focus");
  }
  return {};
}

base::Status XTestKeyboard::postChord(KeyCombination chord) {
  std::lock_guard lock(mutex_);
  if (closed_) return closed();
  if (auto status = connectLocked(); !status) return status;
  // A paste goes in as the focused window takes one (see x11_paste_key.h).
  if (chord == chord::paste) chord = pasteKeyForFocus(display_);
  return postChordLocked(chord, ChordKey::character);
}

base::Status XTestKeyboard::postChordToProcess(int pid, KeyCombination chord, TypingTarget& target, ChordKey key) {
  std::lock_guard lock(mutex_);
  if (closed_) return closed();
  if (auto status = connectLocked(); !status) return status;
  if (auto status = checkFocusLocked(pid, target); !status) return status;
  auto keys = layoutKeysLocked();
  if (!keys.ok()) return base::failure(keys.error());
  if (auto status = checkLockedBeside(*keys, chord); !status) return status;
  return postChordLocked(chord, key);
}

base::Status XTestKeyboard::checkChord(KeyCombination chord) {
  std::lock_guard lock(mutex_);
  if (closed_) return closed();
  if (auto status = connectLocked(); !status) return status;
  auto keys = layoutKeysLocked();
  if (!keys.ok()) return base::failure(keys.error());
  if (auto status = checkLockedBeside(*keys, chord); !status) return status;
  auto chordKeys = chordKeysLocked(*keys, chord, ChordKey::character);
  if (!chordKeys.ok()) return base::failure(chordKeys.error());
  return {};
}

base::Status XTestKeyboard::checkText(std::string_view text) {
  if (auto status = checkTypeableText(text); !status) return status;
  std::lock_guard lock(mutex_);
  if (closed_) return closed();
  if (auto status = connectLocked(); !status) return status;
  auto keys = layoutKeysLocked();
  if (!keys.ok()) return base::failure(keys.error());
  return checkTypeable(display_, spares_, *keys, charactersOf(text));
}

base::Status XTestKeyboard::postTypingKeyLocked(const LayoutKeys& keys, MappedKey key) {
  std::optional<KeyCode> shift;
  if (key.shifted && !(shift = keys.modifierKey(ShiftMask, 0))) return noModifierKey(ShiftMask);
  bool posted = true;
  if (shift) posted = postKey(display_, *shift, true) && posted;
  posted = postKey(display_, key.keycode, true) && posted;
  posted = postKey(display_, key.keycode, false) && posted;
  if (shift) posted = postKey(display_, *shift, false) && posted;
  XSync(display_, False);
  if (!posted) return notPosted();
  return {};
}

base::Result<TypedText> XTestKeyboard::typeTextToProcess(int pid, std::string_view text, TypingTarget& target) {
  if (auto status = checkTypeableText(text); !status) return base::failure(status.error());
  std::lock_guard lock(mutex_);
  if (closed_) return base::failure(closed().error());
  if (auto status = connectLocked(); !status) return base::failure(status.error());
  // The window typed into: every window of a browser is one process, so
  // the process alone does not tell where the keys land. The target's,
  // where an earlier run of the message fixed it.
  if (auto status = checkFocusLocked(pid, target); !status) return base::failure(status.error());
  const auto window = static_cast<Window>(target.window);
  const auto keepsFocus = [&] { return focusedWindow(display_) == window && owningPid(display_, window) == pid; };
  auto keys = layoutKeysLocked();
  if (!keys.ok()) return base::failure(keys.error());
  const std::vector<Character> characters = charactersOf(text);
  // Either every character can be typed, in this run or a later one, or
  // none is.
  if (auto status = checkTypeable(display_, spares_, *keys, characters); !status) return base::failure(status.error());
  ++texts_;
  // The keys this text lacks, as many as are free, in one change of the
  // map before the first key: a window that reads the change reads them
  // all, so once the first of them is seen to arrive the rest type too.
  auto mapped = mapKeysFor(display_, spares_, characters, *keys);
  if (!mapped.ok()) {
    if (spares_.holdsAny()) releaseLaterLocked();
    return base::failure(mapped.error());
  }
  releaseHeldModifiers(display_, *keys);
  TypedText typedText;
  base::Status typed;
  for (std::size_t count = 0; count < characters.size() && typed; ++count) {
    const Character& character = characters[count];
    if (closed_) {
      typed = base::failure("keyboard.closed", "The keyboard was closed as its process ends; " +
                                                   std::to_string(count) + " characters of the text were typed");
      break;
    }
    // The focus may move while typing: stop before a key reaches another
    // window, of this process or another. The layout in use and the locks
    // may change too.
    if (!keepsFocus()) {
      typed = base::failure("keyboard.notFocused", "The window typed into lost the keyboard focus; " +
                                                       std::to_string(count) + " characters of the text were typed");
      break;
    }
    if (!keys->readState(display_)) {
      typed = base::failure("keyboard.unsupported", "The X server does not tell its keyboard layout (XKB)");
      break;
    }
    // The user may lock a modifier meanwhile.
    if (auto status = checkLocks(*keys, {character}); !status) {
      typed = base::failure(status.error().code, status.error().message + "; " + std::to_string(count) +
                                                     " characters of the text were typed");
      break;
    }
    // None: every spare key holds a character of this text or an earlier
    // one that a window may not have read yet, and the run ends here.
    const std::optional<MappedKey> key = keys->keyFor(character.keysym);
    if (!key) break;
    typed = postTypingKeyLocked(*keys, *key);
    if (!typed) {
      typed = base::failure(typed.error().code, "The character " + describe(character) + " could not be typed (" +
                                                    typed.error().message + "); the " + std::to_string(count) +
                                                    " characters before it were typed");
      break;
    }
    typedText.bytes += character.text.size();
    // The window may still read the map as it was: the caller sees this
    // character arrive before the keys mapped with it type on.
    if (std::find(mapped->begin(), mapped->end(), key->keycode) != mapped->end()) {
      typedText.endsOnNewKey = true;
      break;
    }
  }
  if (spares_.holdsAny()) releaseLaterLocked();
  if (!typed) return base::failure(typed.error());
  return typedText;
}

void XTestKeyboard::releaseLaterLocked() {
  releaseLater_ = timers_->asyncAfter(kTypingKeysLimit, [weak = weak_from_this(), texts = texts_] {
    if (auto keyboard = weak.lock()) keyboard->releaseUnlessTypedSince(texts);
  });
}

void XTestKeyboard::releaseUnlessTypedSince(std::uint64_t texts) {
  std::lock_guard lock(mutex_);
  // A text typed meanwhile holds its keys for a time of its own.
  if (texts != texts_ || !display_) return;
  spares_.release(display_);
}

void XTestKeyboard::releaseTypingKeys() {
  std::lock_guard lock(mutex_);
  releaseLater_.cancel();
  if (display_) spares_.release(display_);
}

void XTestKeyboard::shutdown() {
  // Typing in progress stops before its next character and lets the lock
  // go; the release below waits for that.
  closed_ = true;
  releaseTypingKeys();
}

}  // namespace platform::native
