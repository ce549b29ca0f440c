#pragma once
// What the X11 keyboard tests do on their private display: windows of the
// test that read keys as toolkits do, the keyboard map read and changed
// from another client, and the layouts set up with setxkbmap.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/synthetic_keyboard.h"
#include "testing/desktop_keyboard.h"
#include "testing/wait_until.h"

// After our headers: Xlib's Status macro would rename base::Status.
#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace platform::native::x11test {

// A top-level window of the test that reads keys; it takes the input focus
// when made unless told not to.
class TestWindow {
 public:
  TestWindow(const std::string& display, std::optional<int> pid, bool focused = true) {
    // Through Xlib, which speaks XKB with the server as toolkits do: key
    // events then carry the layout group.
    display_ = XOpenDisplay(display.c_str());
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    XkbQueryExtension(display_, &opcode, &xkbEvent_, &error, &major, &minor);
    constexpr unsigned kMapChanges = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    XkbSelectEvents(display_, XkbUseCoreKbd, kMapChanges, kMapChanges);
    XSetEventQueueOwner(display_, XCBOwnsEventQueue);
    connection_ = XGetXCBConnection(display_);
    xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    if (pid) {
      auto atom = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, 11, "_NET_WM_PID"), nullptr);
      std::uint32_t value = static_cast<std::uint32_t>(*pid);
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &value);
      std::free(atom);
    }
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
    // Focus only once the window is viewable.
    for (int i = 0; i < 200; ++i) {
      auto attributes =
          xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window_), nullptr);
      bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(attributes);
      if (viewable) break;
      usleep(10000);
    }
    if (focused) takeFocus();
  }
  ~TestWindow() { XCloseDisplay(display_); }

  // Gives this window the input focus, and returns once the server did.
  void takeFocus() {
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  // The next `count` characters typed into the window, read as toolkits read
  // them (through xkbcommon): a key press types what its keycode types in the
  // group and with the modifiers of the press (Shift, Caps Lock) in the
  // keyboard map the window read last, and the window reads the map again
  // when it takes the server's notice that it changed. A modifier key types
  // nothing, whatever level it is pressed on; any other key without a
  // character reads as U+FFFD. Waits in bounded real time.
  std::u32string text(std::size_t count) {
    std::u32string typed;
    const auto deadline = std::chrono::steady_clock::now() + qmtest::kStepLimit;
    while (typed.size() < count) {
      xcb_generic_event_t* event = nextEvent(deadline);
      if (!event) break;
      read(event, typed);
    }
    return typed;
  }

  // Every character typed into the window so far: what the server sent
  // before it answers a request made now.
  std::u32string textSoFar() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    std::u32string typed;
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) read(event, typed);
    return typed;
  }

  // Every key event sent to the window so far, as keys() tells them.
  std::vector<std::string> keysSoFar() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    std::vector<std::string> seen;
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
      if (auto key = keyEvent(event)) seen.push_back(*key);
      std::free(event);
    }
    return seen;
  }

  // The next `count` presses of keys other than modifier keys as the
  // shortcuts a toolkit matches: the modifiers the press carries and the
  // key's keysym with none ("Control+Alt+c", "Shift+Return"). Waits in
  // bounded real time.
  std::vector<std::string> chords(std::size_t count) {
    std::vector<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + qmtest::kStepLimit;
    while (seen.size() < count) {
      xcb_generic_event_t* event = nextEvent(deadline);
      if (!event) break;
      if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (auto chord = chordOf(key->detail, key->state)) seen.push_back(*chord);
      }
      std::free(event);
    }
    return seen;
  }

  // The next `count` key events as "press 37" / "release 55". Waits in
  // bounded real time.
  std::vector<std::string> keys(std::size_t count) {
    std::vector<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + qmtest::kStepLimit;
    while (seen.size() < count) {
      xcb_generic_event_t* event = nextEvent(deadline);
      if (!event) break;
      if (auto key = keyEvent(event)) seen.push_back(*key);
      std::free(event);
    }
    return seen;
  }

 private:
  // A key event as "press 37" / "release 55"; nullopt for any other event.
  static std::optional<std::string> keyEvent(const xcb_generic_event_t* event) {
    const auto type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return std::nullopt;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    return std::string(type == XCB_KEY_PRESS ? "press " : "release ") + std::to_string(key->detail);
  }

  // The next event; nullptr once `deadline` has passed without one.
  xcb_generic_event_t* nextEvent(std::chrono::steady_clock::time_point deadline) {
    while (!xcb_connection_has_error(connection_)) {
      if (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) return event;
      if (std::chrono::steady_clock::now() >= deadline) break;
      pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&readable, 1, 100);
    }
    return nullptr;
  }

  // Takes one event (and frees it); a key press adds its character.
  void read(xcb_generic_event_t* event, std::u32string& typed) {
    if (!keymap_) readKeyboardMap();
    auto type = event->response_type & 0x7f;
    // XKB tells its clients of a map change through its own events.
    const bool mapChanged =
        (type == XCB_MAPPING_NOTIFY &&
         reinterpret_cast<xcb_mapping_notify_event_t*>(event)->request == XCB_MAPPING_KEYBOARD) ||
        (type == xkbEvent_ && (event->pad0 == XkbMapNotify || event->pad0 == XkbNewKeyboardNotify));
    if (mapChanged) {
      readKeyboardMap();
    } else if (type == XCB_KEY_PRESS) {
      auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
      if (auto c = character(key->detail, key->state)) typed.push_back(*c);
    }
    std::free(event);
  }

  void readKeyboardMap() {
    state_.reset();
    keymap_.reset(xkb_x11_keymap_new_from_device(context_.get(), connection_,
                                                 xkb_x11_get_core_keyboard_device_id(connection_),
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (keymap_) state_.reset(xkb_state_new(keymap_.get()));
  }

  // A key press as chords() tells it; nullopt for modifier keys.
  std::optional<std::string> chordOf(xcb_keycode_t keycode, std::uint16_t state) {
    if (!keymap_) readKeyboardMap();
    if (!state_) return "?";
    xkb_state_update_mask(state_.get(), 0, 0, 0, 0, 0, (state >> 13) & 3);
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state_.get(), keycode);
    if (isModifierKey(keycode, keysym)) return std::nullopt;
    std::string chord;
    for (const auto& [mask, name] : {std::pair{ControlMask, "Control+"}, std::pair{Mod1Mask, "Alt+"},
                                     std::pair{ShiftMask, "Shift+"}, std::pair{Mod4Mask, "Super+"}}) {
      if (state & mask) chord += name;
    }
    char name[64] = {};
    xkb_keysym_get_name(keysym, name, sizeof name);
    return chord + name;
  }

  // Whether a press of `keycode` that selects `keysym` (in the state set
  // now) is a modifier key's, which types nothing: its keysym is a
  // modifier's, or the key's first level holds one. Under shift:breaks_caps
  // with Caps Lock on, Shift selects a level without a keysym, and toolkits
  // read no character from it.
  bool isModifierKey(xcb_keycode_t keycode, xkb_keysym_t keysym) const {
    if (IsModifierKey(keysym)) return true;
    const xkb_keysym_t* first = nullptr;
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_.get(), keycode);
    return keysym == XKB_KEY_NoSymbol && layout != XKB_LAYOUT_INVALID &&
           xkb_keymap_key_get_syms_by_level(keymap_.get(), keycode, layout, 0, &first) == 1 && IsModifierKey(first[0]);
  }

  // The character a key press types; nullopt for modifier keys.
  std::optional<char32_t> character(xcb_keycode_t keycode, std::uint16_t state) const {
    if (!state_) return U'\uFFFD';
    // The modifiers and the group the server sent with the key.
    xkb_state_update_mask(state_.get(), state & 0xff, 0, 0, 0, 0, (state >> 13) & 3);
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state_.get(), keycode);
    if (isModifierKey(keycode, keysym)) return std::nullopt;
    if (keysym == XKB_KEY_Return) return U'\n';
    const std::uint32_t c = xkb_state_key_get_utf32(state_.get(), keycode);
    return c ? static_cast<char32_t>(c) : U'\uFFFD';
  }

  struct Free {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
  };

  Display* display_;
  int xkbEvent_ = -1;
  xcb_connection_t* connection_;
  xcb_window_t window_;
  std::unique_ptr<xkb_context, Free> context_{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
  std::unique_ptr<xkb_keymap, Free> keymap_;
  std::unique_ptr<xkb_state, Free> state_;
};

// The code points of well-formed UTF-8 `text`, as a window reads them.
inline std::u32string codePoints(std::string_view text) {
  std::u32string points;
  for (std::size_t i = 0; i < text.size(); i += base::text::utf8SequenceLength(text, i)) {
    points.push_back(base::text::codePointAt(text, i).value_or(U'\uFFFD'));
  }
  return points;
}

// `points` as UTF-8.
inline std::string utf8(std::u32string_view points) {
  std::string text;
  for (char32_t c : points) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += {static_cast<char>(0xc0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3f))};
    } else if (c < 0x10000) {
      text += {static_cast<char>(0xe0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3f)),
               static_cast<char>(0x80 | (c & 0x3f))};
    } else {
      text += {static_cast<char>(0xf0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3f)),
               static_cast<char>(0x80 | ((c >> 6) & 0x3f)), static_cast<char>(0x80 | (c & 0x3f))};
    }
  }
  return text;
}

// Types `text` as far as the keyboard goes: on past each stop after a
// character on a key just mapped, since the windows here read each map
// change before the keys after it. The bytes typed.
inline base::Result<std::size_t> typeOn(SyntheticKeyboard& keyboard, int pid, std::string_view text,
                                        TypingTarget& target) {
  std::size_t typed = 0;
  for (;;) {
    auto run = keyboard.typeTextToProcess(pid, text.substr(typed), target);
    if (!run.ok()) return base::failure(run.error());
    typed += run->bytes;
    if (!run->endsOnNewKey || typed == text.size()) return typed;
  }
}
inline base::Result<std::size_t> typeOn(SyntheticKeyboard& keyboard, int pid, std::string_view text) {
  TypingTarget target;
  return typeOn(keyboard, pid, text, target);
}

// The keyboard map of the server: the keysyms of each keycode.
using KeyboardMap = std::map<unsigned, std::vector<KeySym>>;

inline KeyboardMap keyboardMap(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  int low = 0, high = 0, perCode = 0;
  XDisplayKeycodes(connection, &low, &high);
  KeySym* map = XGetKeyboardMapping(connection, static_cast<KeyCode>(low), high - low + 1, &perCode);
  KeyboardMap keys;
  for (int code = low; code <= high; ++code) {
    const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - low) * perCode;
    keys[static_cast<unsigned>(code)].assign(syms, syms + perCode);
  }
  XFree(map);
  XCloseDisplay(connection);
  return keys;
}

// The keycodes whose keysyms differ from `before` now.
inline std::vector<unsigned> keysChangedSince(const std::string& display, const KeyboardMap& before) {
  std::vector<unsigned> changed;
  for (const auto& [keycode, keysyms] : keyboardMap(display)) {
    auto was = before.find(keycode);
    if (was == before.end() || was->second != keysyms) changed.push_back(keycode);
  }
  return changed;
}

using qmtest::freeKeycodes;

// Maps the keycodes that no key uses to F35, but for the `leftFree` highest
// of them, and empties them again when it goes.
class FullKeyboardMap {
 public:
  explicit FullKeyboardMap(const std::string& display, std::size_t leftFree = 0)
      : display_(XOpenDisplay(display.c_str())), filled_(freeKeycodes(display)) {
    filled_.erase(filled_.begin(), filled_.begin() + static_cast<std::ptrdiff_t>(std::min(leftFree, filled_.size())));
    change(XK_F35);
  }
  ~FullKeyboardMap() {
    change(NoSymbol);
    XCloseDisplay(display_);
  }
  std::size_t filled() const { return filled_.size(); }

 private:
  void change(KeySym keysym) {
    KeySym both[2] = {keysym, keysym};
    for (unsigned code : filled_) XChangeKeyboardMapping(display_, static_cast<int>(code), 2, both, 1);
    XSync(display_, False);
  }

  Display* display_;
  std::vector<unsigned> filled_;
};

// The keycode of the key with the XKB name `name` ("AB03"); 0 when none.
inline unsigned keycodeNamed(const std::string& display, const std::string& name) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                              XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr);
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context, connection,
                                                      xkb_x11_get_core_keyboard_device_id(connection),
                                                      XKB_KEYMAP_COMPILE_NO_FLAGS);
  const xkb_keycode_t keycode = keymap ? xkb_keymap_key_by_name(keymap, name.c_str()) : XKB_KEYCODE_INVALID;
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  xcb_disconnect(connection);
  return keycode == XKB_KEYCODE_INVALID ? 0 : keycode;
}

inline void setxkbmap(const std::string& display, std::vector<std::string> arguments) {
  auto set = qmtest::setKeyboardLayouts(display, std::move(arguments));
  ASSERT_TRUE(set.ok()) << set.error().message;
}

// Locks the layout group `group` (0 is the first), as a layout switch does.
inline void lockGroup(const std::string& display, unsigned group) {
  auto locked = qmtest::lockLayoutGroup(display, group);
  ASSERT_TRUE(locked.ok()) << locked.error().message;
}

// Presses (or releases) the key with `keysym` as the user would.
inline void userKey(const std::string& display, KeySym keysym, bool press) {
  Display* user = XOpenDisplay(display.c_str());
  XTestFakeKeyEvent(user, XKeysymToKeycode(user, keysym), press ? True : False, CurrentTime);
  XSync(user, False);
  XCloseDisplay(user);
}

}  // namespace platform::native::x11test
