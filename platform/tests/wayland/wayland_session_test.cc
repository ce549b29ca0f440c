// The Wayland test desktop itself: a headless GNOME compositor with
// XWayland, keys pressed through its remote desktop service, and the
// session kind the platform layer detects there.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdlib>

#include "platform/native/native_platform.h"
#include "platform/native/session_kind.h"
#include "platform/permissions.h"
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

using Compositor = qmtest::DesktopSession::Compositor;

class WaylandSession : public ::testing::TestWithParam<Compositor> {};

TEST_P(WaylandSession, KeysReachNativeWaylandAndXWaylandWindows) {
  qmtest::DesktopSession session({.compositor = GetParam(), .accessibility = true, .secretService = true});
  ASSERT_FALSE(session.waylandDisplay().empty());
  EXPECT_EQ(detectSessionKind([](const std::string& name) -> std::optional<std::string> {
              const char* value = std::getenv(name.c_str());
              return value ? std::optional<std::string>(value) : std::nullopt;
            }),
            SessionKind::wayland);
  {
    // The screen-cast portal asks the user in its own dialog.
    qmtest::TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    Platform platform = create({.applicationName = "qmtest", .displayName = "QM Test"});
    ASSERT_TRUE(platform.permissions);
    EXPECT_TRUE(platform.permissions->asksUser(Permission::screenRecording));
    EXPECT_FALSE(platform.permissions->asksUser(Permission::microphone));
  }

  qmtest::RemoteDesktopKeyboard keyboard(session);
  qmtest::TempDir folder;
  struct Client {
    std::string backend;
    std::string display;
  };
  for (const Client& client : {Client{"wayland", "GdkWaylandDisplay"}, Client{"x11", "GdkX11Display"}}) {
    SCOPED_TRACE(client.backend);
    const auto state = folder.path() / (client.backend + ".state");
    qmtest::SpawnedProgram window(session, "/usr/bin/python3",
                                  {QM_GTK_TARGET_WINDOW, "3", state.string()}, {{"GDK_BACKEND", client.backend}});
    ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return hasLine(state, "ready"); }))
        << "the GTK window did not start";
    EXPECT_TRUE(hasLine(state, "display:" + client.display));
    // The window has the focus once the compositor delivers a key to it.
    ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
      keyboard.press({KEY_H});
      return hasLine(state, "text:Note: h");
    }, std::chrono::seconds(2)));
    keyboard.press({KEY_LEFTSHIFT, KEY_I});
    EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
      const auto lines = qmtest::fileLines(state);
      return !lines.empty() && lines.back().rfind("text:Note: h", 0) == 0 && lines.back().back() == 'I';
    })) << qmtest::fileLines(state).back();
  }
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandSession, ::testing::Values(Compositor::mutter, Compositor::gnomeShell),
                         [](const auto& info) { return info.param == Compositor::mutter ? "Mutter" : "GnomeShell"; });

}  // namespace
}  // namespace platform::native
