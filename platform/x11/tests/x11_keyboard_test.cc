// The X11 keyboard services on a private Xvfb display: hot keys pressed with
// xdotool, the key monitor, and XTest chords and text read by a window of the
// test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "platform/native/x11_keyboard.h"
#include "testing/desktop_session.h"
#include "testing/wait_until.h"

// After our headers: Xlib's Status macro would rename base::Status.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace platform::native {
namespace {

using namespace std::chrono_literals;

// Collects lines from the backend's thread; waits for them in bounded real
// time (the backend reads what the X server already holds).
class Heard {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  std::vector<std::string> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, qmtest::kStepLimit, [&] { return lines_.size() >= count; });
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

void xdotool(std::vector<std::string> arguments) {
  base::ChildProcessSpec spec{.program = "/usr/bin/xdotool", .arguments = std::move(arguments)};
  spec.timeout = std::chrono::milliseconds(10000);
  auto result = base::ChildProcess::run(spec);
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_TRUE(result->succeeded()) << result->standardError;
}

// A top-level window of the test that has the input focus and reads keys.
class FocusedWindow {
 public:
  explicit FocusedWindow(const std::string& display, std::optional<int> pid) {
    connection_ = xcb_connect(display.c_str(), nullptr);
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
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  ~FocusedWindow() { xcb_disconnect(connection_); }

  // The next `count` characters typed into the window, read as toolkits read
  // them: a key press types the keysym that its keycode has (at the shifted
  // level while Shift is down) in the keyboard map the window read last, and
  // the window reads the map again when told that it changed. A key without
  // a character reads as U+FFFD. Waits in bounded real time.
  std::u32string text(std::size_t count) {
    if (map_.empty()) readKeyboardMap();
    std::u32string typed;
    const auto deadline = std::chrono::steady_clock::now() + qmtest::kStepLimit;
    while (typed.size() < count && !xcb_connection_has_error(connection_)) {
      xcb_generic_event_t* event = xcb_poll_for_event(connection_);
      if (!event) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&readable, 1, 100);
        continue;
      }
      auto type = event->response_type & 0x7f;
      if (type == XCB_MAPPING_NOTIFY &&
          reinterpret_cast<xcb_mapping_notify_event_t*>(event)->request == XCB_MAPPING_KEYBOARD) {
        readKeyboardMap();
      } else if (type == XCB_KEY_PRESS) {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (auto c = character(key->detail, key->state & XCB_MOD_MASK_SHIFT)) typed.push_back(*c);
      }
      std::free(event);
    }
    return typed;
  }

  // The next `count` key events as "press 37" / "release 55".
  std::vector<std::string> keys(std::size_t count) {
    std::vector<std::string> seen;
    while (seen.size() < count) {
      xcb_generic_event_t* event = xcb_wait_for_event(connection_);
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
  void readKeyboardMap() {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    firstKeycode_ = setup->min_keycode;
    auto* reply = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
        nullptr);
    if (!reply) return;
    perKeycode_ = reply->keysyms_per_keycode;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    map_.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(reply));
    std::free(reply);
  }

  // The character a key press types; nullopt for modifier keys.
  std::optional<char32_t> character(xcb_keycode_t keycode, bool shifted) const {
    std::size_t at = static_cast<std::size_t>(keycode - firstKeycode_) * perKeycode_;
    if (perKeycode_ < 2 || at + 1 >= map_.size()) return U'\uFFFD';
    xcb_keysym_t keysym = shifted && map_[at + 1] != XCB_NO_SYMBOL ? map_[at + 1] : map_[at];
    if (IsModifierKey(keysym)) return std::nullopt;
    if (keysym == XK_Return) return U'\n';
    if (keysym == XK_Tab) return U'\t';
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return keysym;
    if (keysym >= 0x01000100 && keysym <= 0x0110ffff) return keysym & 0x00ffffff;
    return U'\uFFFD';
  }

  xcb_connection_t* connection_;
  xcb_window_t window_;
  std::vector<xcb_keysym_t> map_;
  xcb_keycode_t firstKeycode_ = 0;
  std::size_t perKeycode_ = 0;
};

// Maps every keycode that no key uses to F35, so that no keycode is spare,
// and empties them again when it goes.
class FullKeyboardMap {
 public:
  explicit FullKeyboardMap(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    int low = 0, high = 0;
    XDisplayKeycodes(display_, &low, &high);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(low), high - low + 1, &perCode);
    for (int code = low; code <= high; ++code) {
      const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - low) * perCode;
      if (std::all_of(syms, syms + perCode, [](KeySym keysym) { return keysym == NoSymbol; })) filled_.push_back(code);
    }
    XFree(map);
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
    for (int code : filled_) XChangeKeyboardMapping(display_, code, 2, both, 1);
    XSync(display_, False);
  }

  Display* display_;
  std::vector<int> filled_;
};

class X11KeyboardTest : public ::testing::Test {
 protected:
  // The tests focus their windows themselves, through the X server.
  qmtest::DesktopSession session_{{.windowManager = false}};
  X11Keyboard keyboard_ = createX11Keyboard(session_.display());

  unsigned keycode(KeySym keysym) {
    Display* display = XOpenDisplay(session_.display().c_str());
    unsigned code = XKeysymToKeycode(display, keysym);
    XCloseDisplay(display);
    return code;
  }
};

TEST_F(X11KeyboardTest, HotKeyFiresOncePerPressWhateverTheLocksAndStopsWhenReleased) {
  Heard heard;
  auto optionSpace = keyboard_.hotKeys->registerHotKey({keycode::space, modifier::option});
  ASSERT_TRUE(optionSpace.ok()) << optionSpace.error().message;
  (*optionSpace)->setKeyDownHandler([&] { heard.add("option+space down"); });
  (*optionSpace)->setKeyUpHandler([&] { heard.add("option+space up"); });
  auto sentinel = keyboard_.hotKeys->registerHotKey({keycode::tab, modifier::control | modifier::shift});
  ASSERT_TRUE(sentinel.ok());
  (*sentinel)->setKeyDownHandler([&] { heard.add("sentinel"); });

  xdotool({"key", "alt+space"});
  xdotool({"key", "Caps_Lock", "alt+space", "Caps_Lock"});
  xdotool({"keydown", "alt+space", "keydown", "space", "keydown", "space", "keyup", "alt+space"});
  xdotool({"key", "space", "ctrl+shift+Tab"});
  EXPECT_EQ(heard.waitFor(7), (std::vector<std::string>{"option+space down", "option+space up", "option+space down",
                                                         "option+space up", "option+space down", "option+space up",
                                                         "sentinel"}));

  optionSpace->reset();
  xdotool({"key", "alt+space", "ctrl+shift+Tab"});
  EXPECT_EQ(heard.waitFor(8).back(), "sentinel") << "the released combination no longer fires";
  EXPECT_EQ(heard.waitFor(8).size(), 8u);
}

TEST_F(X11KeyboardTest, CombinationHeldByAnotherClientIsRefused) {
  Display* other = XOpenDisplay(session_.display().c_str());
  XGrabKey(other, XKeysymToKeycode(other, XK_F5), Mod1Mask, DefaultRootWindow(other), True, GrabModeAsync,
           GrabModeAsync);
  XSync(other, False);
  auto taken = keyboard_.hotKeys->registerHotKey({0x60 /* F5 */, modifier::option});
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().code, "hotKeys.taken");
  XCloseDisplay(other);
  EXPECT_TRUE(keyboard_.hotKeys->registerHotKey({0x60, modifier::option}).ok());
  EXPECT_EQ(keyboard_.hotKeys->registerHotKey({0x3F /* fn */, 0}).error().code, "hotKeys.unknownKey");
}

TEST_F(X11KeyboardTest, KeyMonitorSeesKeysOfOtherWindowsOnly) {
  Heard heard;
  auto subscription = keyboard_.keyMonitor->observeKeyDown(
      [&](const KeyEvent& event) { heard.add("key " + std::to_string(event.keyCode)); });
  ASSERT_TRUE(subscription.ok()) << subscription.error().message;
  auto sentinel = keyboard_.hotKeys->registerHotKey({0x7A /* F1 */, modifier::control});
  ASSERT_TRUE(sentinel.ok());
  (*sentinel)->setKeyDownHandler([&] { heard.add("sentinel"); });

  {
    FocusedWindow other(session_.display(), ::getpid() + 100000);
    xdotool({"key", "Escape", "ctrl+F1"});
    // Escape (53), then the sentinel's own keys, Control_L (59) and F1 (122),
    // whose raw events come before the grab delivers the combination.
    EXPECT_EQ(heard.waitFor(4), (std::vector<std::string>{"key 53", "key 59", "key 122", "sentinel"}));
  }
  {
    FocusedWindow ours(session_.display(), ::getpid());
    xdotool({"key", "Escape", "ctrl+F1"});
    auto lines = heard.waitFor(5);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.back(), "sentinel") << "keys typed into our own window are not reported";
  }
}

TEST_F(X11KeyboardTest, PasteChordReachesTheFocusedWindowAfterReleasingHeldModifiers) {
  FocusedWindow window(session_.display(), std::nullopt);
  // The user still holds Alt from the hot key.
  Display* user = XOpenDisplay(session_.display().c_str());
  XTestFakeKeyEvent(user, XKeysymToKeycode(user, XK_Alt_L), True, CurrentTime);
  XSync(user, False);

  ASSERT_TRUE(keyboard_.keyboard->postChord(chord::paste).ok());
  auto alt = std::to_string(keycode(XK_Alt_L));
  auto control = std::to_string(keycode(XK_Control_L));
  auto v = std::to_string(keycode(XK_v));
  EXPECT_EQ(window.keys(6), (std::vector<std::string>{"press " + alt, "release " + alt, "press " + control,
                                                      "press " + v, "release " + v, "release " + control}));
  XCloseDisplay(user);

  EXPECT_EQ(keyboard_.keyboard->postChord({0x3F /* fn */, 0}).error().code, "keyboard.unknownKey");
}

TEST_F(X11KeyboardTest, TypedTextArrivesWholeInTheFocusedWindowOfTheProcess) {
  FocusedWindow window(session_.display(), ::getpid());
  // No key of the map types "é" or "ж": each goes in through a spare keycode.
  auto typed = keyboard_.keyboard->typeTextToProcess(::getpid(), "Hé, ж!\nok");
  ASSERT_TRUE(typed.ok()) << typed.error().message;
  EXPECT_EQ(window.text(9), U"Hé, ж!\nok");

  // The next text takes the spare keycodes back before it maps them anew.
  typed = keyboard_.keyboard->typeTextToProcess(::getpid(), "жé");
  ASSERT_TRUE(typed.ok()) << typed.error().message;
  EXPECT_EQ(window.text(2), U"жé");
}

TEST_F(X11KeyboardTest, TextWithACharacterNoKeyCanTypeFailsWithoutTypingAnyOfIt) {
  FocusedWindow window(session_.display(), ::getpid());
  FullKeyboardMap full(session_.display());
  ASSERT_GT(full.filled(), 0u);

  auto typed = keyboard_.keyboard->typeTextToProcess(::getpid(), "ok ж");
  ASSERT_FALSE(typed.ok()) << "no key can type ж";
  EXPECT_EQ(typed.error().code, "keyboard.unknownKey");
  EXPECT_THAT(typed.error().message, ::testing::HasSubstr("\"ж\" (U+0436) cannot be typed"));
  EXPECT_THAT(typed.error().message, ::testing::HasSubstr("nothing was typed"));

  // A key pressed after the call is the first the window gets.
  Display* user = XOpenDisplay(session_.display().c_str());
  XTestFakeKeyEvent(user, XKeysymToKeycode(user, XK_z), True, CurrentTime);
  XTestFakeKeyEvent(user, XKeysymToKeycode(user, XK_z), False, CurrentTime);
  XSync(user, False);
  XCloseDisplay(user);
  EXPECT_EQ(window.text(1), U"z");
}

void setxkbmap(const std::string& display, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"-display", display});
  base::ChildProcessSpec spec{.program = "/usr/bin/setxkbmap", .arguments = std::move(arguments)};
  spec.timeout = std::chrono::milliseconds(10000);
  auto result = base::ChildProcess::run(spec);
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_TRUE(result->succeeded()) << result->standardError;
}

TEST_F(X11KeyboardTest, TheLayoutInUseFollowsGroupSwitchesAndNewLayouts) {
  setxkbmap(session_.display(), {"-layout", "us"});
  EXPECT_EQ(keyboard_.layouts->current(), (KeyboardLayout{"us", "en_US"}));

  Heard heard;
  auto subscription = keyboard_.layouts->observeChanges([&] {
    auto layout = keyboard_.layouts->current();
    heard.add(layout ? layout->name + " " + layout->localeIdentifier : "none");
  });
  ASSERT_TRUE(subscription.ok()) << subscription.error().message;

  // Two layouts configured; the user switches to the second and back.
  setxkbmap(session_.display(), {"-layout", "us,ch", "-variant", ",fr"});
  Display* user = XOpenDisplay(session_.display().c_str());
  XkbLockGroup(user, XkbUseCoreKbd, 1);
  XSync(user, False);
  EXPECT_EQ(heard.waitFor(1), std::vector<std::string>{"ch(fr) fr_CH"});
  XkbLockGroup(user, XkbUseCoreKbd, 0);
  XSync(user, False);
  EXPECT_EQ(heard.waitFor(2).back(), "us en_US");
  XCloseDisplay(user);

  // Another layout configured in place of the ones before.
  setxkbmap(session_.display(), {"-layout", "de", "-variant", "nodeadkeys"});
  EXPECT_EQ(heard.waitFor(3).back(), "de(nodeadkeys) de_DE");
  EXPECT_EQ(heard.waitFor(3).size(), 3u) << "each change is told once";
}

TEST(X11KeyboardWithoutDisplay, EveryServiceIsUnavailable) {
  X11Keyboard keyboard = createX11Keyboard(":4711");
  EXPECT_EQ(keyboard.hotKeys->registerHotKey({keycode::space, modifier::option}).error().code, "x11.unavailable");
  EXPECT_EQ(keyboard.keyMonitor->observeKeyDown([](const KeyEvent&) {}).error().code, "x11.unavailable");
  EXPECT_EQ(keyboard.keyboard->postChord(chord::paste).error().code, "x11.unavailable");
  EXPECT_EQ(keyboard.layouts->observeChanges([] {}).error().code, "x11.unavailable");
  EXPECT_EQ(keyboard.layouts->current(), std::nullopt);
}

}  // namespace
}  // namespace platform::native
