// The paste keys and GNOME's own remote-desktop portal (xdg-desktop-portal
// with GNOME's backend, on a headless gnome-shell): the portal is there,
// offers a keyboard, and asks the user in its dialog before any key reaches
// a native Wayland field. (The dialog's buttons take no action from the
// accessibility bus in GTK 4.8, nor Return, so the grant itself is shown
// against a stand-in of the portal: portal_keyboard_desktop_test.cc.)

#include "platform/native/portal_keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <iostream>
#include <string>

#include "base/child_process.h"
#include "testing/desktop_session.h"
#include "testing/file_lines.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

using namespace std::chrono_literals;

bool hasLine(const std::filesystem::path& file, const std::string& line) {
  const auto lines = qmtest::fileLines(file);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(PortalKeyboardWayland, GnomesPortalAsksTheUserBeforeAnyKeyReachesAWaylandField) {
  qmtest::DesktopSession session(
      {.compositor = qmtest::DesktopSession::Compositor::gnomeShell, .accessibility = true});
  qmtest::TempDir folder;
  const auto clipboard = folder.path() / "clipboard";
  qmtest::SpawnedProgram keeper(session, "/usr/bin/python3", {QM_CLIPBOARD_KEEPER, "copied words", clipboard.string()},
                                {{"GDK_BACKEND", "x11"}});
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return hasLine(clipboard, "clipboard:copied words"); }));
  const auto state = folder.path() / "window";
  qmtest::SpawnedProgram window(session, "/usr/bin/python3", {QM_GTK_TARGET_WINDOW, "3", state.string()},
                                {{"GDK_BACKEND", "wayland"}});
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return hasLine(state, "ready"); }));

  const auto token = folder.path() / "state" / "remote-desktop-token";
  PortalKeyboard keys({.busAddress = session.busAddress(), .tokenFile = token, .choiceTimeout = 40s});
  ASSERT_TRUE(keys.available());
  auto pressed = std::async(std::launch::async, [&] { return keys.pressChord(chord::paste); });
  // The portal's dialog shows its Share button.
  const std::map<std::string, std::string> environment(session.environment().begin(), session.environment().end());
  std::string seen;
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    const auto result = base::ChildProcess::run(
        {.program = "/usr/bin/python3", .arguments = {QM_PRESS_BUTTON, "Share"}, .environment = environment,
         .timeout = 30s});
    if (result.ok()) seen = result.value().standardError;
    return seen.find("_Share") != std::string::npos;
  })) << seen;
  // Unanswered: no key was sent, the field is as it was.
  const auto unanswered = pressed.get();
  ASSERT_FALSE(unanswered.ok());
  EXPECT_NE(unanswered.error().message.find("did not answer Start"), std::string::npos) << unanswered.error().message;
  EXPECT_EQ(qmtest::fileLines(state).back(), "ready");
  EXPECT_FALSE(std::filesystem::exists(token));
}

}  // namespace
}  // namespace platform::native
