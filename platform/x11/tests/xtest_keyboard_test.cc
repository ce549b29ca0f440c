// Text typed through XTest into windows of the test on a private Xvfb
// display, read back as toolkits read keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/native/x11_keyboard.h"
#include "testing/desktop_session.h"
#include "x11_test_desktop.h"

namespace platform::native {
namespace {

using x11test::FullKeyboardMap;
using x11test::keyboardMap;
using x11test::TestWindow;
using ::testing::IsEmpty;

class XTestKeyboardTest : public ::testing::Test {
 protected:
  // The tests focus their windows themselves, through the X server.
  qmtest::DesktopSession session_{{.windowManager = false}};
  std::shared_ptr<SyntheticKeyboard> keyboard_ = createX11Keyboard(session_.display()).keyboard;
  const int pid_ = ::getpid();

  const std::string& display() const { return session_.display(); }
  base::Status type(std::string_view text) { return keyboard_->typeTextToProcess(pid_, text); }
  std::vector<unsigned> changedKeys(const x11test::KeyboardMap& before) {
    return x11test::keysChangedSince(display(), before);
  }
};

TEST_F(XTestKeyboardTest, TypedTextArrivesWholeInTheFocusedWindowOfTheProcess) {
  TestWindow window(display(), pid_);
  // No key of the map types "é" or "ж": each goes in through a spare keycode.
  auto typed = type("Hé, ж!\nok");
  ASSERT_TRUE(typed.ok()) << typed.error().message;
  EXPECT_EQ(window.text(9), U"Hé, ж!\nok");

  // The next text takes the spare keycodes back before it maps them anew.
  typed = type("жé");
  ASSERT_TRUE(typed.ok()) << typed.error().message;
  EXPECT_EQ(window.text(2), U"жé");
}

TEST_F(XTestKeyboardTest, TextWithACharacterNoKeyCanTypeFailsWithoutTypingAnyOfIt) {
  TestWindow window(display(), pid_);
  FullKeyboardMap full(display());
  ASSERT_GT(full.filled(), 0u);

  auto typed = type("ok ж");
  ASSERT_FALSE(typed.ok()) << "no key can type ж";
  EXPECT_EQ(typed.error().code, "keyboard.unknownKey");
  EXPECT_THAT(typed.error().message, ::testing::HasSubstr("\"ж\" (U+0436) cannot be typed"));
  EXPECT_THAT(typed.error().message, ::testing::HasSubstr("nothing was typed"));

  // A key pressed after the call is the first the window gets.
  x11test::userKey(display(), XK_z, true);
  x11test::userKey(display(), XK_z, false);
  EXPECT_EQ(window.text(1), U"z");
}

// With two layouts and the second in use, its keys type its characters;
// those it lacks go through spare keys, which type them in that layout too.
TEST_F(XTestKeyboardTest, TheLayoutInUseTypesTheText) {
  x11test::setxkbmap(display(), {"-layout", "us,ru"});
  x11test::lockGroup(display(), 1);
  TestWindow window(display(), pid_);
  const auto before = keyboardMap(display());

  ASSERT_TRUE(type("жук").ok());
  EXPECT_THAT(changedKeys(before), IsEmpty()) << "the layout's own keys type its letters";
  auto latin = type("Hi, 2!");
  ASSERT_TRUE(latin.ok()) << latin.error().message;
  EXPECT_EQ(window.text(9), U"жукHi, 2!");
}

}  // namespace
}  // namespace platform::native
