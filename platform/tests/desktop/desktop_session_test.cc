#include "testing/desktop_session.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

bool displayAnswers(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  bool ok = !xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  return ok;
}

TEST(DesktopSession, StartsEveryPartAndRestoresTheEnvironmentAfterwards) {
  auto displayBefore = variable("DISPLAY");
  auto homeBefore = variable("HOME");
  std::string display;
  std::filesystem::path home;
  {
    qmtest::DesktopSession session({.accessibility = true,
                                    .trayHost = true,
                                    .privateHome = true,
                                    .secretService = true});
    display = session.display();
    home = session.home();
    EXPECT_TRUE(displayAnswers(display));
    EXPECT_EQ(variable("DISPLAY"), display);
    EXPECT_EQ(variable("DBUS_SESSION_BUS_ADDRESS"), session.busAddress());
    EXPECT_EQ(variable("HOME"), home.string());
    EXPECT_TRUE(std::filesystem::is_directory(home / ".config"));
    EXPECT_EQ(variable("XDG_CONFIG_HOME"), (home / ".config").string());

    bool childSeesDisplay = false;
    for (const auto& entry : session.childEnvironment()) {
      if (entry == "DISPLAY=" + display) childSeesDisplay = true;
    }
    EXPECT_TRUE(childSeesDisplay);
  }
  EXPECT_EQ(variable("DISPLAY"), displayBefore);
  EXPECT_EQ(variable("HOME"), homeBefore);
  // The private folder, with the bus socket, is gone. (The display number
  // itself may already serve a session of a test running in parallel.)
  EXPECT_FALSE(std::filesystem::exists(home.parent_path()));
}

TEST(DesktopSession, SessionsRunSideBySideWithoutExportingWhenAsked) {
  auto displayBefore = variable("DISPLAY");
  qmtest::DesktopSession first({.exportToProcess = false});
  qmtest::DesktopSession second({.exportToProcess = false});
  EXPECT_NE(first.display(), second.display());
  EXPECT_NE(first.busAddress(), second.busAddress());
  EXPECT_TRUE(displayAnswers(first.display()));
  EXPECT_TRUE(displayAnswers(second.display()));
  EXPECT_EQ(variable("DISPLAY"), displayBefore);
  EXPECT_TRUE(first.home().empty());
}

}  // namespace
