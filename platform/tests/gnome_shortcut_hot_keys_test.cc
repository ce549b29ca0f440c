#include "platform/native/gnome_shortcut_hot_keys.h"

#include <gtest/gtest.h>

namespace platform::native {
namespace {

TEST(GnomeShortcutHotKeys, WritesAcceleratorsAndCommandsAsTheDesktopReadsThem) {
  using platform::modifier::command;
  using platform::modifier::control;
  using platform::modifier::option;
  using platform::modifier::shift;
  const std::pair<KeyCombination, std::string> accelerators[] = {
      {{keycode::space, option}, "<Alt>space"},
      {{keycode::space, control | option}, "<Control><Alt>space"},
      {{keycode::a, command | shift}, "<Shift><Super>a"},
      // Bits beyond the four modifiers are not the desktop's to see.
      {{keycode::space, option | 0x1}, "<Alt>space"},
      // The function key has no counterpart here.
      {{63, 0}, ""},
  };
  for (const auto& [combination, expected] : accelerators) {
    EXPECT_EQ(GnomeShortcutHotKeys::accelerator(combination), expected) << describe(combination);
  }
  EXPECT_EQ(GnomeShortcutHotKeys::commandLine({"/opt/Quill mate/bin/quillmate", "--toggle-recording"}),
            "'/opt/Quill mate/bin/quillmate' --toggle-recording");
  EXPECT_EQ(GnomeShortcutHotKeys::commandLine({"/usr/bin/quillmate", "--toggle-recording"}),
            "/usr/bin/quillmate --toggle-recording");
  EXPECT_EQ(GnomeShortcutHotKeys::commandLine({"/bin/sh", "-c", "echo $HOME", ""}), "/bin/sh -c 'echo $HOME' ''");
  EXPECT_EQ(GnomeShortcutHotKeys::commandLine({"/home/o'neil/quillmate"}), "'/home/o'\\''neil/quillmate'");
}

}  // namespace
}  // namespace platform::native
