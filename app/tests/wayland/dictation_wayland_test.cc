// Dictation on GNOME's Wayland session (gnome-shell, headless, with
// XWayland): the real quillmate, started without a toolkit platform of its
// own choosing, signed in against the loopback product server, started and
// stopped with the desktop's own shortcut (pressed through the compositor,
// so it passes GNOME's key handling), dictating into native Wayland windows
// and an X11 one.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "../desktop_support.h"
#include "testing/desktop_session.h"
#include "testing/product_server.h"
#include "testing/remote_desktop_keyboard.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"

namespace qmdesktop {
namespace {

using namespace std::chrono_literals;
using Compositor = qmtest::DesktopSession::Compositor;

bool hasLine(const std::filesystem::path& file, const std::string& line) {
  std::istringstream text(readFile(file));
  for (std::string each; std::getline(text, each);) {
    if (each == line) return true;
  }
  return false;
}

bool contains(const std::filesystem::path& file, const std::string& text) {
  return readFile(file).find(text) != std::string::npos;
}

// Whether an X11 window (through XWayland) whose title matches `title` is
// on screen: Quillmate's settings window, its recording panel.
bool windowShown(const qmtest::DesktopSession& session, const std::string& title) {
  const std::map<std::string, std::string> display(session.environment().begin(), session.environment().end());
  return !runTool("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", title}, display).standardOutput.empty();
}
bool settingsWindowShown(const qmtest::DesktopSession& session) { return windowShown(session, "^Quillmate Settings$"); }
bool panelShown(const qmtest::DesktopSession& session) { return windowShown(session, "^Quillmate$"); }

// Ctrl+Alt+Space in the stored form: space with control and option.
constexpr std::uint32_t kControlOption = 0x40000 | 0x80000;

struct Target {
  std::string name;
  std::string toolkit;  // "3" or "4"
  std::string backend;  // GDK_BACKEND
};

std::string targetName(const ::testing::TestParamInfo<Target>& info) { return info.param.name; }

class WaylandDictation : public ::testing::TestWithParam<Target> {};

TEST_P(WaylandDictation, TheDesktopShortcutStartsAndStopsItAndTheTextLandsWithTheClipboardUntouched) {
  const Target& target = GetParam();
  qmtest::DesktopSession session(
      {.compositor = Compositor::gnomeShell, .accessibility = true, .secretService = true});
  qmtest::ProductServer server;
  qmtest::TempDir scratch;
  const auto tokens = server.issueTokens();
  const auto config = session.home() / ".config" / "quillmate";
  writeSignedInSettings(config, tokens,
                        {{"settings.selectedMode", "dictation"},
                         {"shortcut.keyCode", 49},
                         {"shortcut.modifiers", kControlOption}});

  // What the user copied earlier, in an X11 application.
  const auto clipboard = scratch.path() / "clipboard.txt";
  qmtest::SpawnedProgram keeper(session, "/usr/bin/python3", {QM_CLIPBOARD_KEEPER, "earlier", clipboard.string()},
                                {{"GDK_BACKEND", "x11"}});
  ASSERT_TRUE(eventually([&] { return hasLine(clipboard, "clipboard:earlier"); })) << readFile(clipboard);

  const auto state = scratch.path() / "target.txt";
  qmtest::SpawnedProgram window(session, "/usr/bin/python3", {QM_GTK_TARGET_WINDOW, target.toolkit, state.string()},
                                {{"GDK_BACKEND", target.backend}});
  ASSERT_TRUE(eventually([&] { return hasLine(state, "ready"); })) << readFile(state);

  const auto log = scratch.path() / "quillmate.log";
  qmtest::SpawnedProgram quillmate(session, QUILLMATE_PROGRAM, {},
                                   {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                    {"QM_API_BASE_URL", server.baseUrl()},
                                    {"QM_AUDIO_SOURCE", "test"}},
                                   log);
  ASSERT_TRUE(eventually([&] {
    return contains(config / "settings.json", "shortcut.keyCode") && !server.requests("/users/me").empty();
  })) << readFile(log);

  qmtest::RemoteDesktopKeyboard keyboard(session);
  // No tray here: the settings window opens at start, in front. The user
  // closes it (Alt+F4, GNOME's own key), and the field has the focus again.
  ASSERT_TRUE(eventually([&] { return settingsWindowShown(session); })) << readFile(log);
  ASSERT_TRUE(eventually(
      [&] {
        keyboard.press({KEY_LEFTALT, KEY_F4});
        return eventually([&] { return !settingsWindowShown(session); }, 5s);
      },
      qmtest::kStepLimit))
      << readFile(log);

  std::string runtimeDir;
  for (const auto& [name, value] : session.environment()) {
    if (name == "XDG_RUNTIME_DIR") runtimeDir = value;
  }
  const auto recording = std::filesystem::path(runtimeDir) / "quillmate" / "sayline-last-recording.m4a";
  // The settings daemon takes the new shortcut up when it sees it: pressed
  // again only when a press made no dictation start.
  ASSERT_TRUE(eventually(
      [&] {
        keyboard.press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE});
        return eventually([&] { return contains(log, "Getting current text context"); }, 5s);
      },
      qmtest::kStepLimit))
      << readFile(log);
  // About a second of the test tone, written as it comes: the recording runs.
  ASSERT_TRUE(eventually([&] {
    std::error_code error;
    return std::filesystem::file_size(recording, error) > 3000 && !error;
  })) << "no recording started\n"
      << readFile(log);
  keyboard.press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE});
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return hasLine(state, "text:Note: Hello world"); }, qmtest::kStepLimit))
      << readFile(state) << "\n--- quillmate:\n"
      << readFile(log);
  const auto landed = std::chrono::steady_clock::now();
  std::cout << "[ figure ] stop key to text: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(landed - stopped).count() << " ms ("
            << target.name << ")" << std::endl;

  // The context around the caret came from the field.
  ASSERT_FALSE(server.requests("/posts/desktop").empty());
  const auto upload = server.requests("/posts/desktop").front();
  ASSERT_NE(upload.part("fullText"), nullptr);
  EXPECT_EQ(upload.part("fullText")->content, "Note: [_CURSOR_]");
  // Seen landing, said so; the clipboard was never taken.
  EXPECT_TRUE(eventually([&] { return contains(log, "Text inserted"); })) << readFile(log);
  std::istringstream clipboardLines(readFile(clipboard));
  std::vector<std::string> lines;
  for (std::string line; std::getline(clipboardLines, line);) lines.push_back(line);
  EXPECT_EQ(lines, std::vector<std::string>{"clipboard:earlier"});

  // Escape cancels the next dictation: the desktop's second shortcut, there
  // while recording. The panel goes, and nothing is sent.
  std::filesystem::remove(recording);
  keyboard.press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE});
  ASSERT_TRUE(eventually([&] {
    std::error_code error;
    return std::filesystem::file_size(recording, error) > 3000 && !error;
  })) << "no second recording\n"
      << readFile(log);
  ASSERT_TRUE(eventually([&] { return panelShown(session); }));
  // The settings daemon takes the new binding up when it sees it: pressed
  // again while the panel stays.
  ASSERT_TRUE(eventually(
      [&] {
        keyboard.press({KEY_ESC});
        return eventually([&] { return !panelShown(session); }, 3s);
      },
      qmtest::kStepLimit))
      << readFile(log);
  EXPECT_EQ(server.requests("/posts/desktop").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Targets, WaylandDictation,
                         ::testing::Values(Target{"WaylandGtk3Entry", "3", "wayland"},
                                           Target{"WaylandGtk4", "4", "wayland"},
                                           Target{"X11Gtk3Entry", "3", "x11"}),
                         targetName);

TEST(WaylandShortcut, AltSpaceKeptAsGnomesWindowMenuIsToldAsNotAvailableAndTheMissingTrayIsTold) {
  qmtest::DesktopSession session(
      {.compositor = Compositor::gnomeShell, .accessibility = true, .secretService = true});
  qmtest::ProductServer server;
  qmtest::TempDir scratch;
  const auto config = session.home() / ".config" / "quillmate";
  writeSignedInSettings(config, server.issueTokens(), {{"settings.selectedMode", "dictation"}});
  const auto log = scratch.path() / "quillmate.log";
  qmtest::SpawnedProgram quillmate(session, QUILLMATE_PROGRAM, {},
                                   {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                    {"QM_API_BASE_URL", server.baseUrl()},
                                    {"QM_AUDIO_SOURCE", "test"}},
                                   log);
  EXPECT_TRUE(eventually([&] {
    return contains(log, "Could not register the shortcut Alt+Space: GNOME's shortcut \"Activate the window menu\" uses it");
  })) << readFile(log);
  // Nothing is bound, and nothing stored over the user's choice.
  EXPECT_FALSE(contains(config / "settings.json", "shortcut.keyCode"));
  // Stock GNOME hosts no tray icons: the user hears where Quillmate is, once.
  // (The headless shell here runs no notification service, so the
  // notification's failure is told as well.)
  EXPECT_TRUE(eventually([&] { return contains(log, "No system tray on this desktop"); })) << readFile(log);
  // ... and the settings window, which carries the tray's menu, is open.
  EXPECT_TRUE(eventually([&] { return settingsWindowShown(session); })) << readFile(log);
}

}  // namespace
}  // namespace qmdesktop
