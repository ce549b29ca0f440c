// The hot key on a desktop whose window manager keeps Alt+Space for itself
// (openbox with its own default configuration), with the real quillmate:
// the refusal is told once in an alert that opens the Shortcut page; there
// the user records Ctrl+Alt+Space with the keyboard and saves it; a
// dictation with the new combination then goes into a GTK field, while the
// recording panel floats above it and the field keeps the focus.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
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
using qmdesktop::readFile;
using qmdesktop::runTool;

constexpr const char* kApp = "Quillmate";

TEST(ShortcutDesktop, ARefusedAltSpaceIsToldOnceAndANewShortcutDictatesIntoAGtkField) {
  qmtest::TempDir scratch;
  const auto state = scratch / "target-state.txt";
  // Made once the session (and its accessibility bus) runs.
  std::optional<DesktopAccessibility> reader;
  auto press = [&](AtspiRole role, const std::string& name) {
    AtspiAccessible* element = nullptr;
    ASSERT_TRUE(eventually([&] { return (element = reader->find(kApp, role, name)) != nullptr; }))
        << "no " << name << "\n" << reader->dump(kApp);
    EXPECT_TRUE(DesktopAccessibility::press(element)) << name;
    g_object_unref(element);
  };
  auto shown = [&](AtspiRole role, const std::string& name, bool expected = true) {
    return eventually([&] { return reader->shows(kApp, role, name) == expected; }, expected ? 20s : 3s);
  };

  qmdesktop::dictateInto({
      .start =
          [&](const qmtest::DesktopSession& session) {
            return std::make_unique<qmtest::SpawnedProgram>(
                session, "/usr/bin/python3", std::vector<std::string>{QM_GTK_TARGET_WINDOW, "3", state.string()});
          },
      .report = [&] { return qmdesktop::linesOf(state); },
      .windowManagerConfig = "/etc/xdg/openbox/rc.xml",
      .hotKey = "ctrl+alt+space",
      .hotKeyRefused = true,
      .beforeDictation =
          [&](const qmtest::DesktopSession&, const std::filesystem::path& config) {
            reader.emplace();
            // The alert names the combination and offers the Shortcut page.
            ASSERT_TRUE(shown(ATSPI_ROLE_INVALID, "Shortcut Alt+Space is not available")) << reader->dump(kApp);
            press(ATSPI_ROLE_PUSH_BUTTON, "Open Shortcut Settings");
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            // The page shows the stored combination as not available.
            ASSERT_TRUE(shown(ATSPI_ROLE_PUSH_BUTTON, "Shortcut Alt+Space")) << reader->dump(kApp);
            EXPECT_TRUE(shown(ATSPI_ROLE_LABEL, "Shortcut availability"));

            // Record Ctrl+Alt+Space with the keyboard and save it.
            press(ATSPI_ROLE_PUSH_BUTTON, "Shortcut Alt+Space");
            ASSERT_TRUE(shown(ATSPI_ROLE_PUSH_BUTTON, "Shortcut: Type new shortcut...")) << reader->dump(kApp);
            runTool("/usr/bin/xdotool", {"key", "ctrl+alt+space"});
            ASSERT_TRUE(shown(ATSPI_ROLE_PUSH_BUTTON, "Shortcut Ctrl+Alt+Space")) << reader->dump(kApp);
            press(ATSPI_ROLE_PUSH_BUTTON, "Save");
            ASSERT_TRUE(eventually([&] {
              const auto settings = nlohmann::json::parse(readFile(config / "settings.json"), nullptr, false);
              return settings.is_object() && settings.value("shortcut.keyCode", -1) == 49 &&
                     settings.value("shortcut.modifiers", -1) == 0x40000 + 0x80000;
            })) << readFile(config / "settings.json");
            EXPECT_TRUE(shown(ATSPI_ROLE_LABEL, "Shortcut availability", false));
            // Told once: no second alert.
            EXPECT_TRUE(shown(ATSPI_ROLE_PUSH_BUTTON, "Open Shortcut Settings", false));

            // Back to the field.
            runTool("/usr/bin/xdotool", {"search", "--name", "Dictation Target", "windowactivate", "--sync"});
            ASSERT_TRUE(eventually([] { return activeWindowName().find("Dictation Target") == 0; }));
          },
      .whileRecording =
          [&] {
            // The panel floats in its recording look; the field keeps the focus.
            EXPECT_TRUE(shown(ATSPI_ROLE_PUSH_BUTTON, "Stop Recording")) << reader->dump(kApp);
            EXPECT_TRUE(shown(ATSPI_ROLE_PUSH_BUTTON, "Cancel"));
            EXPECT_EQ(activeWindowName().rfind("Dictation Target", 0), 0u) << activeWindowName();
          },
  });
}

}  // namespace
