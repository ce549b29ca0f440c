// The real quillmate program on a private desktop (Xvfb, D-Bus session,
// accessibility bus, tray host, secret service): it starts with its defaults,
// writes its daily log file, shows its tray menu, takes an address handed
// over by a second start, and quits through "Quit".

#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "desktop_accessibility.h"
#include "desktop_support.h"
#include "tray_menu_walk.h"

// GLib (under the accessibility library) keeps allocations of its library
// constructors for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }

namespace {

using namespace std::chrono_literals;
using qmdesktop::eventually;
using qmdesktop::readFile;
using qmdesktop::runTool;

const char* kProgram = QUILLMATE_PROGRAM;

TEST(QuillmateDesktop, StartsWithDefaultsShowsItsTrayMenuAndQuitsThroughIt) {
  qmtest::DesktopSession session(
      {.accessibility = true, .trayHost = true, .privateHome = true, .secretService = true});
  const std::map<std::string, std::string> environment{{"QT_QPA_PLATFORM", "xcb"},
                                                       {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};

  auto running = std::async(std::launch::async, [&] { return runTool(kProgram, {}, environment, 4 * qmtest::kStepLimit); });

  // Defaults: launch at login is on, so the autostart entry appears; signed
  // out, so the settings window opens on the account page.
  const auto config = session.home() / ".config";
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(config / "autostart" / "quillmate.desktop"); }));
  qmdesktop::DesktopAccessibility a11y;
  AtspiAccessible* settings = nullptr;
  EXPECT_TRUE(eventually([&] { return (settings = a11y.find("Quillmate", ATSPI_ROLE_INVALID, "Quillmate Settings")); }));
  if (settings) g_object_unref(settings);

  // The daily log file: private, appended with the start line.
  const auto logs = session.home() / ".local" / "state" / "Quillmate" / "Logs";
  std::filesystem::path logFile;
  EXPECT_TRUE(eventually([&] {
    if (!std::filesystem::exists(logs)) return false;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) logFile = entry.path();
    return !logFile.empty() && readFile(logFile).find("[INFO] Quillmate started\n") != std::string::npos;
  }));
  EXPECT_TRUE(logFile.filename().string().starts_with("sayline_")) << logFile;
  struct stat info{};
  EXPECT_EQ(::stat(logFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A second start hands its address to the running one and exits.
  auto second = runTool(kProgram, {"quillmate://elsewhere/path?x=1"}, environment);
  EXPECT_TRUE(second.succeeded()) << second.describeStatus() << second.standardError << second.standardOutput;
  EXPECT_NE(second.standardOutput.find("Handed over to the running Quillmate"), std::string::npos);
  // One that cannot be handed over whole is not reported as handed over.
  auto tooLong = runTool(kProgram, {"quillmate://elsewhere/" + std::string(70 * 1024, 'x')}, environment);
  EXPECT_EQ(tooLong.exitCode, 1) << tooLong.describeStatus();
  EXPECT_NE(tooLong.standardError.find("The running Quillmate refused the hand-over"), std::string::npos)
      << tooLong.standardError;

  // The keyboard locale follows the layout the user types with.
  EXPECT_TRUE(runTool("/usr/bin/setxkbmap", {"-layout", "ch", "-variant", "fr"}).succeeded());

  // Open the tray menu with a click on the icon, as a user would, and walk
  // it with the keyboard, hearing each item; the fourth is "Quit".
  a11y.recordFocusedMenuItems();
  // The recording row ends with the installed hot key, as Linux desktops write it.
  const std::vector<std::string> expected{"Start Recording\tAlt+Space", "Switch Mode", "Settings", "Quit"};
  ASSERT_EQ(qmdesktop::walkTrayMenu(a11y, expected.size()), expected);
  runTool("/usr/bin/xdotool", {"key", "Return"});

  ASSERT_EQ(running.wait_for(qmtest::kStepLimit), std::future_status::ready);
  const auto result = running.get();
  EXPECT_TRUE(result.succeeded()) << result.describeStatus() << "\n" << result.standardError;
  EXPECT_NE(result.standardOutput.find("📱 AppDelegate: Application Did Finish Launching"), std::string::npos);
  EXPECT_NE(result.standardOutput.find("✅ Processing URL: quillmate://elsewhere/path?x=1"), std::string::npos)
      << result.standardOutput;
  EXPECT_NE(result.standardOutput.find("⚠️ Unhandled URL scheme:"), std::string::npos);
  EXPECT_EQ(result.standardOutput.find("quillmate://elsewhere/xxx"), std::string::npos);
  EXPECT_NE(result.standardOutput.find("Locale changed to: fr_CH"), std::string::npos);
}

}  // namespace
