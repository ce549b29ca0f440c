#pragma once
// What the X11 keyboard tests do on their private display: windows of the
// test that read keys as toolkits do, the keyboard map read and changed
// from another client, and the layouts set up with setxkbmap.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/child_process.h"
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
  // them: a key press types the keysym that its keycode has in the group of
  // the press (at the shifted level while Shift is down) in the keyboard map
  // the window read last, and the window reads the map again when it takes
  // the server's notice that it changed. A key without a character reads as U+FFFD. Waits in bounded
  // real time.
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

  // The next `count` key events as "press 37" / "release 55". Waits in
  // bounded real time.
  std::vector<std::string> keys(std::size_t count) {
    std::vector<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + qmtest::kStepLimit;
    while (seen.size() < count) {
      xcb_generic_event_t* event = nextEvent(deadline);
      if (!event) break;
      auto type = event->response_type & 0x7f;
      if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        seen.push_back(std::string(type == XCB_KEY_PRESS ? "press " : "release ") + std::to_string(key->detail));
      }
      std::free(event);
    }
    return seen;
  }

 private:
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
    if (map_.empty()) readKeyboardMap();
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
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    firstKeycode_ = setup->min_keycode;
    auto* reply = xcb_get_keyboard_mapping_reply(
        connection_,
        xcb_get_keyboard_mapping(connection_, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
        nullptr);
    if (!reply) return;
    perKeycode_ = reply->keysyms_per_keycode;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    map_.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(reply));
    std::free(reply);
  }

  // The character a key press types; nullopt for modifier keys. The map
  // holds the first two groups in its first four columns; a key of one
  // group types it in either.
  std::optional<char32_t> character(xcb_keycode_t keycode, std::uint16_t state) const {
    const std::size_t at = static_cast<std::size_t>(keycode - firstKeycode_) * perKeycode_;
    if (perKeycode_ < 4 || at + 3 >= map_.size()) return U'\uFFFD';
    const bool shifted = state & XCB_MOD_MASK_SHIFT;
    std::size_t group = ((state >> 13) & 3) ? 2 : 0;
    if (map_[at + group] == XCB_NO_SYMBOL && map_[at + group + 1] == XCB_NO_SYMBOL) group = 0;
    const xcb_keysym_t plain = map_[at + group];
    const xcb_keysym_t keysym = shifted && map_[at + group + 1] != XCB_NO_SYMBOL ? map_[at + group + 1] : plain;
    if (IsModifierKey(keysym)) return std::nullopt;
    if (keysym == XK_Return) return U'\n';
    if (keysym == XK_Tab) return U'\t';
    const std::uint32_t c = xkb_keysym_to_utf32(keysym);
    return c ? static_cast<char32_t>(c) : U'\uFFFD';
  }

  Display* display_;
  int xkbEvent_ = -1;
  xcb_connection_t* connection_;
  xcb_window_t window_;
  std::vector<xcb_keysym_t> map_;
  xcb_keycode_t firstKeycode_ = 0;
  std::size_t perKeycode_ = 0;
};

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

// The keycodes that no key uses, highest first.
inline std::vector<unsigned> freeKeycodes(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  int low = 0, high = 0, perCode = 0;
  XDisplayKeycodes(connection, &low, &high);
  KeySym* map = XGetKeyboardMapping(connection, static_cast<KeyCode>(low), high - low + 1, &perCode);
  std::vector<unsigned> free;
  for (int code = high; code >= low; --code) {
    const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - low) * perCode;
    if (std::all_of(syms, syms + perCode, [](KeySym keysym) { return keysym == NoSymbol; })) {
      free.push_back(static_cast<unsigned>(code));
    }
  }
  XFree(map);
  XCloseDisplay(connection);
  return free;
}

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

inline void setxkbmap(const std::string& display, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"-display", display});
  base::ChildProcessSpec spec{.program = "/usr/bin/setxkbmap", .arguments = std::move(arguments)};
  spec.timeout = std::chrono::milliseconds(10000);
  auto result = base::ChildProcess::run(spec);
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_TRUE(result->succeeded()) << result->standardError;
}

// Locks the layout group `group` (0 is the first), as a layout switch does.
inline void lockGroup(const std::string& display, unsigned group) {
  Display* user = XOpenDisplay(display.c_str());
  XkbLockGroup(user, XkbUseCoreKbd, group);
  XSync(user, False);
  XkbStateRec state{};
  XkbGetState(user, XkbUseCoreKbd, &state);
  XCloseDisplay(user);
  ASSERT_EQ(state.locked_group, group);
}

// Presses (or releases) the key with `keysym` as the user would.
inline void userKey(const std::string& display, KeySym keysym, bool press) {
  Display* user = XOpenDisplay(display.c_str());
  XTestFakeKeyEvent(user, XKeysymToKeycode(user, keysym), press ? True : False, CurrentTime);
  XSync(user, False);
  XCloseDisplay(user);
}

}  // namespace platform::native::x11test
