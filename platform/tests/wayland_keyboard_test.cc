#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/native/wayland_services.h"

namespace platform::native {
namespace {

// The X11 keyboard as the Wayland one sees it: what it was asked to do.
class RecordingKeyboard final : public SyntheticKeyboard {
 public:
  base::Status postChord(KeyCombination /*chord*/) override { return {}; }
  // Types one byte: the keys for characters it lacks ran out.
  using SyntheticKeyboard::typeTextToProcess;
  base::Result<TypedText> typeTextToProcess(int pid, std::string_view text, TypingTarget& /*target*/) override {
    calls.push_back("type " + std::to_string(pid) + " " + std::string(text));
    return TypedText{1};
  }
  void releaseTypingKeys() override { calls.push_back("release"); }

  std::vector<std::string> calls;
};

// Text for an X11 window goes in through the X11 keyboard, which tells how
// far it got, and the keys it mapped for that go back through it too.
TEST(WaylandKeyboard, GivesBackTheKeysOfTheX11KeyboardThatTyped) {
  auto x11 = std::make_shared<RecordingKeyboard>();
  WaylandKeyboard keyboard(x11, nullptr, nullptr);
  EXPECT_EQ(keyboard.typeTextToProcess(42, "ж").valueOr({}).bytes, 1u);
  keyboard.releaseTypingKeys();
  EXPECT_EQ(x11->calls, (std::vector<std::string>{"type 42 ж", "release"}));
}

}  // namespace
}  // namespace platform::native
