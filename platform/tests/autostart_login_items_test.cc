#include "platform/native/autostart_login_items.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace platform::native {
namespace {

class AutostartTest : public ::testing::Test {
 protected:
  qmtest::TempDir dir;
  AutostartLoginItems items{{dir / "autostart/quillmate.desktop", "Quillmate", "/opt/Quill Mate/bin/quillmate"}};
};

TEST_F(AutostartTest, RegisterWritesTheEntryAndUnregisterRemovesIt) {
  EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
  ASSERT_TRUE(items.registerMainApp().ok());
  EXPECT_EQ(items.status(), LoginItemStatus::enabled);
  EXPECT_EQ(dir.read("autostart/quillmate.desktop"),
            "[Desktop Entry]\nType=Application\nName=Quillmate\n"
            "Exec=\"/opt/Quill Mate/bin/quillmate\"\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(items.registerMainApp().ok());

  ASSERT_TRUE(items.unregisterMainApp().ok());
  EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
  EXPECT_FALSE(std::filesystem::exists(dir / "autostart/quillmate.desktop"));
  EXPECT_TRUE(items.unregisterMainApp().ok());
}

TEST_F(AutostartTest, AnEntrySwitchedOffByTheUserIsNotOverridden) {
  for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    std::string entry = std::string("[Desktop Entry]\nType=Application\nName=Quillmate\n") +
                        "Exec=\"/opt/Quill Mate/bin/quillmate\"\n" + off + "\n";
    dir.write("autostart/quillmate.desktop", entry);
    EXPECT_EQ(items.status(), LoginItemStatus::requiresApproval) << off;
    auto registered = items.registerMainApp();
    ASSERT_FALSE(registered.ok());
    EXPECT_EQ(registered.error().code, "login.disabled");
    EXPECT_EQ(dir.read("autostart/quillmate.desktop"), entry);
  }
}

TEST_F(AutostartTest, AnEntryForAnotherProgramIsReplacedOnRegister) {
  dir.write("autostart/quillmate.desktop",
            "[Desktop Entry]\nType=Application\nExec=/old/place/quillmate\n");
  EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
  ASSERT_TRUE(items.registerMainApp().ok());
  EXPECT_EQ(items.status(), LoginItemStatus::enabled);
}

TEST(AutostartExecLine, QuotesAndEscapesThePath) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      // Bare where nothing needs quotes (xdg-open cannot start a quoted program).
      {"/usr/bin/quillmate", "/usr/bin/quillmate"},
      {"/opt/a b/q", R"("/opt/a b/q")"},
      {"/opt/100%/q", "/opt/100%%/q"},
      // In the quoted form $ and " take a backslash, which the value escaping doubles.
      {"/opt/$HOME/\"q\"", R"("/opt/\\$HOME/\\"q\\"")"},
      {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
      {"relative/q", ""},
      {"/opt/line\nbreak", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AutostartLoginItems::execLine(c.path), c.exec) << c.path;
}

}  // namespace
}  // namespace platform::native
