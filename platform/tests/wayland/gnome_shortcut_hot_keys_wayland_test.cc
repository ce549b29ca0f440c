// The hot key on GNOME's Wayland session: a custom shortcut of the desktop,
// run by its settings daemon, that the compositor's own shortcuts come
// before.

#include "platform/native/gnome_shortcut_hot_keys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "base/child_process.h"
#include "testing/desktop_session.h"
#include "testing/file_lines.h"
#include "testing/remote_desktop_keyboard.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

bool hasLine(const std::filesystem::path& file, const std::string& line) {
  const auto lines = qmtest::fileLines(file);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(GnomeShortcutHotKeysWayland, TheShortcutRunsItsCommandOverAWaylandWindowUnlessGnomeHoldsTheKeys) {
  // One session for the whole test: the process's GSettings keep the first
  // session bus they meet.
  qmtest::DesktopSession session({.compositor = qmtest::DesktopSession::Compositor::gnomeShell});
  // GSettings reach the settings service over GLib's connection to the
  // session bus, which ends the process (SIGTERM) when that bus goes, as a
  // desktop session's end should; this test's session ends first.
  struct KeepRunningAfterTheSession {
    ~KeepRunningAfterTheSession() { std::signal(SIGTERM, SIG_IGN); }
  } keepRunning;
  ASSERT_TRUE(GnomeShortcutHotKeys::available());
  qmtest::TempDir folder;
  const auto ran = folder.path() / "ran";
  GnomeShortcutHotKeys hotKeys({.command = {"/bin/sh", "-c", "echo toggled >> '" + ran.string() + "'"},
                                .name = "QM Test",
                                .id = "qmtest"});

  // Alt+Space opens GNOME's window menu: refused, naming that shortcut.
  auto windowMenu = hotKeys.registerHotKey({keycode::space, modifier::option});
  ASSERT_FALSE(windowMenu.ok());
  EXPECT_NE(windowMenu.error().message.find("Activate the window menu"), std::string::npos)
      << windowMenu.error().message;

  auto registered = hotKeys.registerHotKey({keycode::space, modifier::control | modifier::option});
  ASSERT_TRUE(registered.ok()) << registered.error().message;

  const auto state = folder.path() / "window";
  qmtest::SpawnedProgram window(session, "/usr/bin/python3", {QM_GTK_TARGET_WINDOW, "3", state.string()},
                                {{"GDK_BACKEND", "wayland"}});
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return hasLine(state, "ready"); }));
  qmtest::RemoteDesktopKeyboard keyboard(session);
  // The settings daemon takes the new binding up when it sees the change.
  ASSERT_TRUE(qmtest::waitUntil(
      qmtest::kStepLimit,
      [&] {
        keyboard.press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE});
        return hasLine(ran, "toggled");
      },
      std::chrono::seconds(2)));
  // The keys went to the shortcut, not into the field.
  EXPECT_FALSE(hasLine(state, "text:Note:  "));

  // A new combination replaces the binding; the old registration going
  // away leaves the new one in place, and the last one removes it.
  auto replaced = hotKeys.registerHotKey({keycode::space, modifier::control | modifier::shift});
  ASSERT_TRUE(replaced.ok()) << replaced.error().message;
  registered.value().reset();
  const auto before = qmtest::fileLines(ran).size();
  ASSERT_TRUE(qmtest::waitUntil(
      qmtest::kStepLimit,
      [&] {
        keyboard.press({KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_SPACE});
        return qmtest::fileLines(ran).size() > before;
      },
      std::chrono::seconds(2)));
  replaced.value().reset();
  // The binding is gone: the combination may be registered by anyone again,
  // and Ctrl+Shift+Space no longer runs the command.
  auto again = hotKeys.registerHotKey({keycode::space, modifier::control | modifier::shift});
  EXPECT_TRUE(again.ok());

  // The desktop repeats the shortcut's command as it repeats held keys:
  // by the keyboard's settings, read at each call (the test desktop keeps
  // repeat off).
  EXPECT_EQ(hotKeys.commandRepeat(), (KeyRepeat{.enabled = false}));
  for (const auto& [key, value] :
       {std::pair{"repeat", "true"}, {"delay", "uint32 350"}, {"repeat-interval", "uint32 40"}}) {
    base::ChildProcessSpec set{.program = "/usr/bin/gsettings",
                               .arguments = {"set", "org.gnome.desktop.peripherals.keyboard", key, value},
                               .timeout = qmtest::kStepLimit};
    const auto done = base::ChildProcess::run(set);
    ASSERT_TRUE(done.ok() && done.value().succeeded()) << key;
  }
  const KeyRepeat userPace{
      .enabled = true, .delay = std::chrono::milliseconds(350), .interval = std::chrono::milliseconds(40)};
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return hotKeys.commandRepeat() == userPace; }));
}

}  // namespace
}  // namespace platform::native
