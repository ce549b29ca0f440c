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
#include <memory>
#include <optional>
#include <thread>
#include <nlohmann/json.hpp>

#include "../desktop_accessibility.h"
#include "../desktop_support.h"
#include "wayland_dictation.h"
#include "testing/desktop_session.h"
#include "testing/product_server.h"
#include "testing/remote_desktop_keyboard.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"

namespace qmdesktop {
namespace {

using namespace std::chrono_literals;
using Compositor = qmtest::DesktopSession::Compositor;

// The GTK window a dictation goes into (gtk_target_window.py): its field's
// changes are written to `state`.
std::unique_ptr<qmtest::SpawnedProgram> targetWindow(const qmtest::DesktopSession& session,
                                                     const std::filesystem::path& state,
                                                     const std::string& toolkit = "3",
                                                     const std::string& backend = "wayland",
                                                     const std::string& field = "entry") {
  return std::make_unique<qmtest::SpawnedProgram>(
      session, "/usr/bin/python3", std::vector<std::string>{QM_GTK_TARGET_WINDOW, toolkit, state.string(), field},
      std::map<std::string, std::string>{{"GDK_BACKEND", backend}});
}

// The target window's field (gtk_target_window.py, its changes written to
// `state`), the focus read as a screen reader reads it.
TargetField gtkField(const std::filesystem::path& state) {
  auto reader = std::make_shared<DesktopAccessibility>();
  return {.focused =
              [reader] {
                AtspiAccessible* field = reader->find("gtk_target_window.py", ATSPI_ROLE_TEXT, "Note");
                const bool focused = field && DesktopAccessibility::has(field, ATSPI_STATE_FOCUSED);
                if (field) g_object_unref(field);
                return focused;
              },
          .landed = [state] { return hasLine(state, "text:Note: Hello world"); },
          .describe = [state, reader] { return readFile(state) + "\n" + reader->dump("gtk_target_window.py"); }};
}


struct Target {
  std::string name;
  std::string toolkit;  // "3" or "4"
  std::string backend;  // GDK_BACKEND
  std::string field = "entry";  // or "textview"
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
  const auto window = targetWindow(session, state, target.toolkit, target.backend, target.field);
  ASSERT_TRUE(eventually([&] { return hasLine(state, "ready"); })) << readFile(state);

  const auto log = scratch.path() / "quillmate.log";
  const auto quillmate = startQuillmate(session, server, log);
  qmtest::RemoteDesktopKeyboard keyboard(session);
  ASSERT_TRUE(readyWithSettingsClosed(session, server, config, keyboard, gtkField(state))) << readFile(log);

  const auto took = dictate(
      session, [&] { keyboard.press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE}); }, log, gtkField(state));
  ASSERT_FALSE(HasFailure());
  std::cout << "[ figure ] stop key to text: " << took.count() << " ms (" << target.name << ")" << std::endl;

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
  const auto recording = lastRecording(session);
  std::filesystem::remove(recording);
  keyboard.press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE});
  ASSERT_TRUE(recordingRuns(recording)) << "no second recording\n" << readFile(log);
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
                                           Target{"WaylandGtk4Entry", "4", "wayland"},
                                           Target{"WaylandGtk4TextView", "4", "wayland", "textview"},
                                           Target{"X11Gtk3Entry", "3", "x11"}),
                         targetName);

// Quillmate's own windows as a screen reader (and this test) sees them.
class QuillmateWindows {
 public:
  AtspiAccessible* find(AtspiRole role, const std::string& name) {
    AtspiAccessible* element = nullptr;
    EXPECT_TRUE(eventually([&] { return (element = reader_.find("Quillmate", role, name)) != nullptr; }))
        << "no " << name << "\n"
        << reader_.dump("Quillmate");
    return element;
  }
  // Presses the button through its accessible action, as a screen reader.
  void press(const std::string& name) {
    if (AtspiAccessible* button = find(ATSPI_ROLE_PUSH_BUTTON, name)) {
      EXPECT_TRUE(DesktopAccessibility::press(button)) << name;
      g_object_unref(button);
    }
  }
  // Whether such an element comes on screen (or, for !expected, stays
  // off it), within `limit` (default: a step's bound, or 3 s for !expected).
  bool shows(AtspiRole role, const std::string& name, bool expected = true,
             std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    return eventually([&] { return reader_.shows("Quillmate", role, name) == expected; },
                      limit.value_or(expected ? qmtest::kStepLimit : 3s));
  }
  std::string dump() { return reader_.dump("Quillmate"); }

 private:
  DesktopAccessibility reader_;
};

// Debian's GNOME keeps Alt+Space, Quillmate's first shortcut, as its window
// menu: Quillmate says so and offers the Shortcut page, where the user
// records Ctrl+Alt+Space with the keyboard and saves it; that combination
// then starts and stops a dictation into a native Wayland field.
TEST(WaylandShortcut, AltSpaceKeptAsGnomesWindowMenuIsToldAndCtrlAltSpaceChosenOnTheShortcutPageDictates) {
  qmtest::DesktopSession session(
      {.compositor = Compositor::gnomeShell, .accessibility = true, .secretService = true});
  qmtest::ProductServer server;
  qmtest::TempDir scratch;
  const auto config = session.home() / ".config" / "quillmate";
  writeSignedInSettings(config, server.issueTokens(), {{"settings.selectedMode", "dictation"}});
  const auto state = scratch.path() / "target.txt";
  const auto window = targetWindow(session, state);
  ASSERT_TRUE(eventually([&] { return hasLine(state, "ready"); })) << readFile(state);

  const auto log = scratch.path() / "quillmate.log";
  const auto quillmate = startQuillmate(session, server, log);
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

  // The alert names the combination and offers the Shortcut page.
  QuillmateWindows quill;
  ASSERT_TRUE(quill.shows(ATSPI_ROLE_INVALID, "Shortcut Alt+Space is not available")) << quill.dump();
  ASSERT_TRUE(quill.shows(ATSPI_ROLE_PUSH_BUTTON, "Sign Out")) << quill.dump();
  quill.press("Open Shortcut Settings");
  ASSERT_TRUE(quill.shows(ATSPI_ROLE_PUSH_BUTTON, "Shortcut Alt+Space")) << quill.dump();
  EXPECT_TRUE(quill.shows(ATSPI_ROLE_LABEL, "Shortcut availability"));

  // The user records Ctrl+Alt+Space on the keyboard: pressed through the
  // compositor, which keeps no shortcut of its own on it, to the settings
  // window in front.
  qmtest::RemoteDesktopKeyboard keyboard(session);
  quill.press("Shortcut Alt+Space");
  ASSERT_TRUE(quill.shows(ATSPI_ROLE_PUSH_BUTTON, "Shortcut: Type new shortcut...")) << quill.dump();
  ASSERT_TRUE(eventually([&] { return settingsWindowFocused(session); }))
      << "focused: " << activeWindowName(environmentOf(session));
  keyboard.press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE});
  ASSERT_TRUE(quill.shows(ATSPI_ROLE_PUSH_BUTTON, "Shortcut Ctrl+Alt+Space")) << quill.dump();
  quill.press("Save");
  ASSERT_TRUE(eventually([&] {
    const auto settings = nlohmann::json::parse(readFile(config / "settings.json"), nullptr, false);
    return settings.is_object() && settings.value("shortcut.keyCode", -1) == 49 &&
           settings.value("shortcut.modifiers", -1) == static_cast<int>(kControlOption);
  })) << readFile(config / "settings.json");
  EXPECT_TRUE(quill.shows(ATSPI_ROLE_LABEL, "Shortcut availability", false));
  // Told once: no second alert.
  EXPECT_TRUE(quill.shows(ATSPI_ROLE_PUSH_BUTTON, "Open Shortcut Settings", false));

  // The user closes the settings window (Alt+F4, GNOME's own key); the
  // Wayland field has the focus again, and the new shortcut dictates.
  ASSERT_TRUE(closeSettingsWindow(session, keyboard, gtkField(state))) << readFile(log);
  dictate(session, [&] { keyboard.press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE}); }, log, gtkField(state));
  EXPECT_TRUE(eventually([&] { return contains(log, "Text inserted"); })) << readFile(log);
}

std::uintmax_t sizeOf(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

// GNOME runs a custom shortcut again on every repeat of its held keys: a
// user who holds Ctrl+Alt+Space starts one dictation, which stays on until
// the next press stops it.
TEST(WaylandShortcut, HeldCtrlAltSpaceStartsOneDictationThatStaysOnUntilTheNextPress) {
  qmtest::DesktopSession session(
      {.compositor = Compositor::gnomeShell, .accessibility = true, .secretService = true});
  qmtest::ProductServer server;
  qmtest::TempDir scratch;
  const auto config = session.home() / ".config" / "quillmate";
  writeSignedInSettings(config, server.issueTokens(),
                        {{"settings.selectedMode", "dictation"},
                         {"shortcut.keyCode", 49},
                         {"shortcut.modifiers", kControlOption}});
  const auto state = scratch.path() / "target.txt";
  const auto window = targetWindow(session, state);
  ASSERT_TRUE(eventually([&] { return hasLine(state, "ready"); })) << readFile(state);
  const auto log = scratch.path() / "quillmate.log";
  const auto quillmate = startQuillmate(session, server, log);
  qmtest::RemoteDesktopKeyboard keyboard(session);
  ASSERT_TRUE(readyWithSettingsClosed(session, server, config, keyboard, gtkField(state))) << readFile(log);

  // This user's desktop repeats held keys after GNOME's own delay, and then
  // slowly. A loaded test compositor handles a few key events a second and
  // stalls for a second or more now and then: at GNOME's own 30 ms its
  // repeats would queue for many seconds after the keys are let go (the next
  // press running behind them, as a repeat does), and with every repeat a
  // stall could open a gap that reads as a new press. Here the hold makes
  // the press and its first repeat, whose gap Quillmate measures against the
  // longer interval, so a stall of several seconds still reads as held.
  constexpr auto kRepeatDelay = std::chrono::milliseconds(500);
  constexpr auto kRepeatInterval = std::chrono::seconds(8);
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"repeat", "true"},
           {"delay", std::to_string(kRepeatDelay.count())},
           {"repeat-interval", std::to_string(std::chrono::milliseconds(kRepeatInterval).count())}}) {
    ASSERT_TRUE(runTool("/usr/bin/gsettings", {"set", "org.gnome.desktop.peripherals.keyboard", key, value},
                        environmentOf(session))
                    .succeeded())
        << key;
  }
  const auto recording = lastRecording(session);
  std::filesystem::remove(recording);
  // Held: the desktop runs the shortcut's command on the press and again on
  // every repeat (once its settings daemon has taken the new binding up, on
  // the repeats of keys held already). One dictation starts, the repeats
  // are told as the keys held, and about a second more is recorded; then
  // the keys are let go.
  for (unsigned key : {KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE}) keyboard.key(key, true);
  const bool started = eventually([&] { return countOf(log, "Getting current text context") > 0; });
  const bool held = started && eventually([&] { return contains(log, "The desktop repeats the held shortcut"); });
  const auto heldSize = sizeOf(recording);
  const bool recorded = held && eventually([&] { return sizeOf(recording) > heldSize + 3000; });
  for (unsigned key : {KEY_SPACE, KEY_LEFTALT, KEY_LEFTCTRL}) keyboard.key(key, false);
  const auto released = std::chrono::steady_clock::now();
  ASSERT_TRUE(started) << "no dictation started\n" << readFile(log);
  ASSERT_TRUE(held) << "the repeats were not told\n" << readFile(log);
  ASSERT_TRUE(recorded) << "the recording stopped while held\n" << readFile(log);

  // One dictation started, and it stays on after the keys are let go: for
  // about two seconds of recording, and until a new press can be told from
  // a repeat (one within the repeat interval and half a second after the
  // last repeat counts as held).
  const auto size = sizeOf(recording);
  EXPECT_TRUE(eventually([&] { return sizeOf(recording) > size + 6000; })) << readFile(log);
  std::this_thread::sleep_until(released + kRepeatInterval + std::chrono::seconds(1));
  EXPECT_TRUE(panelShown(session));
  EXPECT_EQ(countOf(log, "Getting current text context"), 1u) << readFile(log);
  EXPECT_TRUE(server.requests("/posts/desktop").empty());

  // The next press stops it, and its text lands.
  keyboard.press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE});
  EXPECT_TRUE(eventually([&] { return hasLine(state, "text:Note: Hello world"); }))
      << readFile(state) << "\n--- quillmate:\n"
      << readFile(log);
  EXPECT_EQ(server.requests("/posts/desktop").size(), 1u);
}

// A Wayland desktop with neither GNOME's custom shortcuts nor the global
// shortcuts portal: no program may bind keys there, so the Shortcut page
// shows the exact command for the desktop's own keyboard settings, and that
// command starts and stops a dictation into the focused Wayland field.
TEST(WaylandShortcut, OnAnotherWaylandDesktopTheShortcutPageShowsTheCommandToBindAndTheCommandDictates) {
  qmtest::DesktopSession session({.compositor = Compositor::mutter, .accessibility = true, .secretService = true});
  qmtest::ProductServer server;
  qmtest::TempDir scratch;
  const auto config = session.home() / ".config" / "quillmate";
  writeSignedInSettings(config, server.issueTokens(), {{"settings.selectedMode", "dictation"}});
  const auto state = scratch.path() / "target.txt";
  const auto window = targetWindow(session, state);
  ASSERT_TRUE(eventually([&] { return hasLine(state, "ready"); })) << readFile(state);

  const auto log = scratch.path() / "quillmate.log";
  // The desktop is not GNOME: its shortcut settings are not GNOME's.
  const auto quillmate = startQuillmate(session, server, log, {{"XDG_CURRENT_DESKTOP", "sway"}});
  const std::string command = std::filesystem::canonical(QUILLMATE_PROGRAM).string() + " --toggle-recording";
  QuillmateWindows quill;
  ASSERT_TRUE(quill.shows(ATSPI_ROLE_INVALID, "Shortcut Alt+Space is not available")) << quill.dump();
  // The settings pages open once the stored account is read (until then
  // every page is the sign-in one).
  ASSERT_TRUE(quill.shows(ATSPI_ROLE_PUSH_BUTTON, "Sign Out")) << quill.dump();
  quill.press("Open Shortcut Settings");
  ASSERT_TRUE(quill.shows(ATSPI_ROLE_LABEL, command)) << quill.dump() << "\n--- quillmate:\n" << readFile(log);
  // Nothing to record on this desktop.
  EXPECT_TRUE(quill.shows(ATSPI_ROLE_PUSH_BUTTON, "Shortcut Alt+Space", false)) << quill.dump();

  // The desktop runs that command for the user's shortcut (its parser reads
  // the line as a shell does).
  qmtest::RemoteDesktopKeyboard keyboard(session);
  ASSERT_TRUE(closeSettingsWindow(session, keyboard, gtkField(state))) << readFile(log);
  dictate(session, [&] { runTool("/bin/sh", {"-c", command}, environmentOf(session)); }, log, gtkField(state));
  EXPECT_TRUE(eventually([&] { return contains(log, "Text inserted"); })) << readFile(log);
}

}  // namespace
}  // namespace qmdesktop
