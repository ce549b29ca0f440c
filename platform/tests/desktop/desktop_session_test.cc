#include "testing/desktop_session.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/child_process.h"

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

    // The accessibility bus's socket lies in the session's own runtime
    // folder, never in the real home.
    const auto address = base::ChildProcess::run(
        {.program = "/usr/bin/dbus-send",
         .arguments = {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
         .timeout = std::chrono::seconds(60)});
    ASSERT_TRUE(address.ok() && address->succeeded());
    EXPECT_NE(address->standardOutput.find((home.parent_path() / "runtime").string()), std::string::npos)
        << address->standardOutput;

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
  EXPECT_NE(first.home(), second.home());
}

// Whether a window manager announces itself on the display's root window.
bool hasWindowManager(xcb_connection_t* connection, xcb_window_t root) {
  const char name[] = "_NET_SUPPORTING_WM_CHECK";
  auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
  auto* property = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
  bool announced = property && xcb_get_property_value_length(property) == 4;
  std::free(property);
  std::free(atom);
  return announced;
}

// Whether a client may take Alt+Space for itself, as the product's hot key does.
bool altSpaceIsFree(xcb_connection_t* connection, xcb_window_t root) {
  const xcb_keycode_t space = 65;  // Xvfb's keymap
  auto* error = xcb_request_check(connection, xcb_grab_key_checked(connection, 1, root, XCB_MOD_MASK_1, space,
                                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  std::free(error);
  return error == nullptr;
}

TEST(DesktopSession, RunsAWindowManagerWithTheChosenConfiguration) {
  struct Case {
    qmtest::DesktopSession::Options options;
    bool windowManager;
    bool altSpaceFree;
  };
  const Case cases[] = {
      {{.exportToProcess = false}, true, true},  // without key bindings
      {{.windowManagerConfig = "/etc/xdg/openbox/rc.xml", .exportToProcess = false}, true, false},
      {{.windowManager = false, .exportToProcess = false}, false, true},
  };
  for (const auto& c : cases) {
    qmtest::DesktopSession session(c.options);
    xcb_connection_t* connection = xcb_connect(session.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    EXPECT_EQ(hasWindowManager(connection, root), c.windowManager) << c.options.windowManagerConfig;
    EXPECT_EQ(altSpaceIsFree(connection, root), c.altSpaceFree) << c.options.windowManagerConfig;
    xcb_disconnect(connection);
  }
}

}  // namespace
