#pragma once
// The pieces of the Wayland dictation tests (GNOME's Wayland session,
// headless, with XWayland): Quillmate's windows seen from outside, its start
// against the loopback product server, the settings window it opens at
// start closed as a user closes it, and one dictation into a target's field
// started and stopped by the desktop's shortcut.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../desktop_support.h"
#include "testing/desktop_session.h"
#include "testing/product_server.h"
#include "testing/remote_desktop_keyboard.h"
#include "testing/spawned_program.h"

namespace qmdesktop {

// The field a dictation goes into, as the test sees it.
struct TargetField {
  // Whether it holds the keyboard focus, as a screen reader (and Quillmate)
  // sees it.
  std::function<bool()> focused;
  // Whether the dictated text landed in it.
  std::function<bool()> landed;
  // What it showed, for a failure.
  std::function<std::string()> describe;
};

inline bool hasLine(const std::filesystem::path& file, const std::string& line) {
  std::istringstream text(readFile(file));
  for (std::string each; std::getline(text, each);) {
    if (each == line) return true;
  }
  return false;
}

inline bool contains(const std::filesystem::path& file, const std::string& text) {
  return readFile(file).find(text) != std::string::npos;
}

inline std::map<std::string, std::string> environmentOf(const qmtest::DesktopSession& session) {
  return {session.environment().begin(), session.environment().end()};
}

// Whether an X11 window (through XWayland) whose title matches `title` is
// on screen: Quillmate's settings window, its recording panel.
inline bool windowShown(const qmtest::DesktopSession& session, const std::string& title) {
  return !runTool("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", title}, environmentOf(session))
              .standardOutput.empty();
}
inline bool settingsWindowShown(const qmtest::DesktopSession& session) {
  return windowShown(session, "^Quillmate Settings$");
}

// Whether Quillmate's settings window holds the keyboard focus: the
// compositor names the focused X11 window on XWayland's root window, as a
// window manager does. A window the program has shown (and that a screen
// reader already reads) reaches the screen and the focus on the
// compositor's own time; a key pressed before that goes to the window below.
inline bool settingsWindowFocused(const qmtest::DesktopSession& session) {
  return activeWindowName(environmentOf(session)) == "Quillmate Settings";
}
inline bool panelShown(const qmtest::DesktopSession& session) { return windowShown(session, "^Quillmate$"); }

// Ctrl+Alt+Space in the stored form: space with control and option.
inline constexpr std::uint32_t kControlOption = 0x40000 | 0x80000;

// Quillmate against the loopback product server, recording the test tone,
// accessible to this test; `environment` set over that. Its output goes to
// `log`.
inline std::unique_ptr<qmtest::SpawnedProgram> startQuillmate(const qmtest::DesktopSession& session,
                                                              const qmtest::ProductServer& server,
                                                              const std::filesystem::path& log,
                                                              std::map<std::string, std::string> environment = {}) {
  environment.insert({{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                      {"QM_API_BASE_URL", server.baseUrl()},
                      {"QM_AUDIO_SOURCE", "test"}});
  return std::make_unique<qmtest::SpawnedProgram>(session, QUILLMATE_PROGRAM, std::vector<std::string>{},
                                                  environment, log);
}

// The user closes Quillmate's settings window (Alt+F4, the compositor's own
// key, which closes whichever window holds the focus) once it is in front;
// the compositor then gives the focus back to the target window's field, on
// its own time.
inline ::testing::AssertionResult closeSettingsWindow(const qmtest::DesktopSession& session,
                                                      qmtest::RemoteDesktopKeyboard& keyboard,
                                                      const TargetField& target) {
  if (!eventually([&] { return settingsWindowFocused(session); })) {
    return ::testing::AssertionFailure() << "the settings window never held the focus (focused: \""
                                         << activeWindowName(environmentOf(session)) << "\")";
  }
  keyboard.press({KEY_LEFTALT, KEY_F4});
  if (!eventually([&] { return !settingsWindowShown(session); })) {
    return ::testing::AssertionFailure() << "the settings window stayed after Alt+F4";
  }
  if (!eventually(target.focused)) {
    return ::testing::AssertionFailure() << "the field did not get the focus back\n" << target.describe();
  }
  return ::testing::AssertionSuccess();
}

// Waits until Quillmate, started signed in with a shortcut, is ready (the
// shortcut installed, the account read). No tray here: its settings window
// opens at start, in front; the user closes it, and the field has the focus
// again.
inline ::testing::AssertionResult readyWithSettingsClosed(const qmtest::DesktopSession& session,
                                                          const qmtest::ProductServer& server,
                                                          const std::filesystem::path& config,
                                                          qmtest::RemoteDesktopKeyboard& keyboard,
                                                          const TargetField& target) {
  if (!eventually([&] {
        return contains(config / "settings.json", "shortcut.keyCode") && !server.requests("/users/me").empty();
      })) {
    return ::testing::AssertionFailure() << "the shortcut was never installed or the account never read";
  }
  if (!eventually([&] { return settingsWindowShown(session); })) {
    return ::testing::AssertionFailure() << "the settings window never showed";
  }
  return closeSettingsWindow(session, keyboard, target);
}

inline std::filesystem::path lastRecording(const qmtest::DesktopSession& session) {
  return std::filesystem::path(sessionVariable(session, "XDG_RUNTIME_DIR")) / "quillmate" /
         "sayline-last-recording.m4a";
}

// About a second of the test tone, written as it comes: the recording runs.
inline bool recordingRuns(const std::filesystem::path& recording) {
  return eventually([&] {
    std::error_code error;
    return std::filesystem::file_size(recording, error) > 3000 && !error;
  });
}

inline std::size_t countOf(const std::filesystem::path& file, const std::string& text) {
  const std::string content = readFile(file);
  std::size_t count = 0;
  for (auto at = content.find(text); at != std::string::npos; at = content.find(text, at + text.size())) ++count;
  return count;
}

// One dictation into the focused field of the target window, started and
// stopped by `toggle` (a press of the desktop's shortcut): the spoken text
// lands in the target's field. Returns the time from the stop to the text in
// the field.
inline std::chrono::milliseconds dictate(const qmtest::DesktopSession& session, const std::function<void()>& toggle,
                                         const std::filesystem::path& log, const TargetField& target) {
  const auto recording = lastRecording(session);
  std::filesystem::remove(recording);
  const std::size_t started = countOf(log, "Getting current text context");
  // The settings daemon takes a new shortcut up when it sees it: pressed
  // again only when a press made no dictation start.
  EXPECT_TRUE(eventually(
      [&] {
        toggle();
        return eventually([&] { return countOf(log, "Getting current text context") > started; }, 20s);
      },
      qmtest::kStepLimit))
      << readFile(log);
  EXPECT_TRUE(recordingRuns(recording)) << "no recording started\n" << readFile(log);
  toggle();
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_TRUE(eventually(target.landed, qmtest::kStepLimit)) << target.describe() << "\n--- quillmate:\n"
                                                           << readFile(log);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
}

}  // namespace qmdesktop
