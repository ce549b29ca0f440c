// The recording panel floats in each of its looks while another window
// keeps the keyboard focus, with the real quillmate and a Qt window that
// reports which of its controls holds the focus: the recording look, the
// polishing look while the server still works, and the result look of a
// dictation made while the window's "Done" button (no text field) had the
// focus. Throughout, the window stays the active one and its focused
// control never changes.

#include <gtest/gtest.h>

#include <optional>

#include "desktop_accessibility.h"
#include "desktop_support.h"
#include "dictation_scenario.h"
#include "testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using qmdesktop::activeWindowName;
using qmdesktop::DesktopAccessibility;
using qmdesktop::eventually;
using qmdesktop::runTool;

constexpr const char* kApp = "Quillmate";

TEST(PanelFocusDesktop, EveryLookFloatsWhileTheOtherWindowKeepsTheFocus) {
  qmtest::TempDir scratch;
  const auto state = scratch / "target-state.txt";
  std::optional<DesktopAccessibility> reader;
  auto shown = [&](AtspiRole role, const std::string& name, bool expected = true) {
    return eventually([&] { return reader->shows(kApp, role, name) == expected; });
  };
  // The control of the window that had the focus last.
  auto focused = [&] {
    std::string last;
    for (const auto& line : qmdesktop::linesOf(state)) {
      if (line.rfind("focus:", 0) == 0) last = line.substr(6);
    }
    return last;
  };
  // The window is in front and `control` in it has the focus.
  auto keeps = [&](const std::string& control) {
    EXPECT_EQ(activeWindowName().rfind("Dictation Target", 0), 0u) << activeWindowName();
    EXPECT_EQ(focused(), control);
  };

  qmdesktop::dictateInto({
      .start =
          [&](const qmtest::DesktopSession& session) {
            return std::make_unique<qmtest::SpawnedProgram>(
                session, DICTATION_TARGET_WINDOW, std::vector<std::string>{state.string()},
                std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "xcb"}});
          },
      .report = [&] { return qmdesktop::linesOf(state); },
      .beforeDictation = [&](const qmtest::DesktopSession&, const std::filesystem::path&) { reader.emplace(); },
      .whileRecording =
          [&] {
            EXPECT_TRUE(shown(ATSPI_ROLE_PUSH_BUTTON, "Stop Recording")) << reader->dump(kApp);
            keeps("Note");
          },
      .whileUploading =
          [&] {
            EXPECT_TRUE(shown(ATSPI_ROLE_LABEL, "Polishing...")) << reader->dump(kApp);
            EXPECT_TRUE(shown(ATSPI_ROLE_PUSH_BUTTON, "Stop Recording", false));
            keeps("Note");
          },
      .afterDictation =
          [&](const qmtest::DesktopSession&) {
            // The panel goes once the text is in; the focus moves to the
            // window's button, where a dictation has no field to go to.
            EXPECT_TRUE(shown(ATSPI_ROLE_LABEL, "Polishing...", false));
            runTool("/usr/bin/xdotool", {"key", "Tab"});
            ASSERT_TRUE(eventually([&] { return focused() == "Done"; })) << focused();
            qmdesktop::pressHotKey("alt+space");
            ASSERT_TRUE(shown(ATSPI_ROLE_PUSH_BUTTON, "Stop Recording")) << reader->dump(kApp);
            keeps("Done");
            qmdesktop::pressHotKey("alt+space");
            ASSERT_TRUE(shown(ATSPI_ROLE_LABEL, "Unable to auto-insert:")) << reader->dump(kApp);
            keeps("Done");
            EXPECT_EQ(qmdesktop::linesOf(state).back(), "focus:Done");
          },
  });
}

}  // namespace
