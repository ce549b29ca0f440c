// The X11 keyboard services on a private Xvfb display: hot keys pressed with
// xdotool, the key monitor, the layout in use, and XTest chords read by a
// window of the test (typed text: xtest_keyboard_test.cc).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "platform/native/x11_keyboard.h"
#include "testing/desktop_session.h"
#include "testing/wait_until.h"
#include "x11_test_desktop.h"

namespace platform::native {
namespace {

using namespace std::chrono_literals;
using x11test::lockGroup;
using x11test::setxkbmap;
using x11test::TestWindow;
using x11test::userKey;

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

  // The key events of Control+V posted while the user held `held`.
  std::vector<std::string> pasteAfterReleasing(unsigned held) {
    auto key = std::to_string(held);
    auto control = std::to_string(keycode(XK_Control_L));
    auto v = std::to_string(keycode(XK_v));
    return {"press " + key, "release " + key, "press " + control, "press " + v, "release " + v, "release " + control};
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
    TestWindow other(session_.display(), ::getpid() + 100000);
    xdotool({"key", "Escape", "ctrl+F1"});
    // Escape (53), then the sentinel's own keys, Control_L (59) and F1 (122),
    // whose raw events come before the grab delivers the combination.
    EXPECT_EQ(heard.waitFor(4), (std::vector<std::string>{"key 53", "key 59", "key 122", "sentinel"}));
  }
  {
    TestWindow ours(session_.display(), ::getpid());
    xdotool({"key", "Escape", "ctrl+F1"});
    auto lines = heard.waitFor(5);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.back(), "sentinel") << "keys typed into our own window are not reported";
  }
}

TEST_F(X11KeyboardTest, PasteChordReachesTheFocusedWindowAfterReleasingHeldModifiers) {
  TestWindow window(session_.display(), std::nullopt);
  // The user still holds Alt from the hot key.
  userKey(session_.display(), XK_Alt_L, true);

  ASSERT_TRUE(keyboard_.keyboard->postChord(chord::paste).ok());
  EXPECT_EQ(window.keys(6), pasteAfterReleasing(keycode(XK_Alt_L)));

  EXPECT_EQ(keyboard_.keyboard->postChord({0x3F /* fn */, 0}).error().code, "keyboard.unknownKey");
}

TEST_F(X11KeyboardTest, AHeldKeyIsAModifierByTheLayoutInUse) {
  // Two layouts, the second in use, and a free keycode that is F35 in the
  // first one and Super in the second.
  setxkbmap(session_.display(), {"-layout", "us,ru"});
  lockGroup(session_.display(), 1);
  const auto free = x11test::freeKeycodes(session_.display());
  ASSERT_FALSE(free.empty());
  const unsigned superInSecond = free.front();
  Display* user = XOpenDisplay(session_.display().c_str());
  KeySym groups[4] = {XK_F35, XK_F35, XK_Super_L, XK_Super_L};
  XChangeKeyboardMapping(user, static_cast<int>(superInSecond), 4, groups, 1);
  XSync(user, False);
  ASSERT_EQ(XkbKeycodeToKeysym(user, static_cast<KeyCode>(superInSecond), 0, 0), XK_F35);
  ASSERT_EQ(XkbKeycodeToKeysym(user, static_cast<KeyCode>(superInSecond), 1, 0), XK_Super_L);

  TestWindow window(session_.display(), std::nullopt);
  XTestFakeKeyEvent(user, superInSecond, True, CurrentTime);
  XSync(user, False);
  ASSERT_TRUE(keyboard_.keyboard->postChord(chord::paste).ok());
  EXPECT_EQ(window.keys(6), pasteAfterReleasing(superInSecond));
  XCloseDisplay(user);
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
