// The hot key through the desktop's global shortcuts portal, against a
// stand-in of the portal on a private session bus: the combination is bound
// as the shortcut's preferred trigger, the portal's presses and releases of
// it reach the handlers (and nobody else's signals do), a declined dialog
// fails the registration, and a desktop without the interface gets the
// command to bind in its keyboard settings.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/native/portal_shortcut_hot_keys.h"
#include "platform/native/wayland_services.h"
#include "portal_stand_in.h"
#include "testing/desktop_session.h"
#include "testing/wait_until.h"

namespace {

using platform::KeyCombination;
using platform::native::PortalShortcutHotKeys;
using qmtest::PortalStandIn;
using Calls = std::vector<std::string>;
namespace modifier = platform::modifier;

const KeyCombination kCtrlAltSpace{platform::keycode::space, modifier::control | modifier::option};
const std::string kBind =
    "BindShortcuts toggle-recording description='Toggle Recording' preferred_trigger='CTRL+ALT+space' "
    "parent_window=''";

class PortalShortcutHotKeysTest : public ::testing::Test {
 protected:
  qmtest::DesktopSession session{{.windowManager = false}};
  PortalShortcutHotKeys::Options options(std::shared_ptr<platform::HotKeys> fallback = nullptr) {
    return {.busAddress = session.busAddress(), .description = "Toggle Recording", .fallback = std::move(fallback)};
  }
};

TEST_F(PortalShortcutHotKeysTest, TheDesktopsPressesOfTheBoundShortcutReachTheHandlersUntilTheRegistrationGoes) {
  PortalStandIn portal(session.busAddress(), {.screenCast = false, .version = 1, .globalShortcuts = true});
  PortalShortcutHotKeys keys(options());
  ASSERT_TRUE(keys.available());
  EXPECT_EQ(keys.commandToBind(), "");
  auto registered = keys.registerHotKey(kCtrlAltSpace);
  ASSERT_TRUE(registered.ok()) << registered.error().message;
  EXPECT_EQ(portal.calls(), (Calls{"CreateSession", kBind}));
  EXPECT_EQ(registered.value()->combination(), kCtrlAltSpace);

  std::atomic<int> downs{0};
  std::atomic<int> ups{0};
  registered.value()->setKeyDownHandler([&] { ++downs; });
  registered.value()->setKeyUpHandler([&] { ++ups; });
  portal.pressShortcut("toggle-recording", true);
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return downs == 1; }));
  portal.pressShortcut("toggle-recording", false);
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return ups == 1; }));

  // Another shortcut's press, and the same signal sent by another client of
  // the bus, are not the hot key's; the release after them is.
  portal.pressShortcut("another", true);
  {
    GDBusConnection* other = g_dbus_connection_new_for_address_sync(
        session.busAddress().c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    g_dbus_connection_emit_signal(other, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                  g_variant_new("(osta{sv})", "/org/freedesktop/portal/desktop/session/s1",
                                                "toggle-recording", guint64(1), nullptr),
                                  nullptr);
    g_dbus_connection_flush_sync(other, nullptr, nullptr);
    g_dbus_connection_close_sync(other, nullptr, nullptr);
    g_object_unref(other);
  }
  portal.pressShortcut("toggle-recording", false);
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return ups == 2; }));
  EXPECT_EQ(downs, 1);

  // The registration goes: its session is closed, and a press is no longer heard.
  registered.value().reset();
  EXPECT_EQ(portal.calls(), (Calls{"CreateSession", kBind, "Close"}));
  auto again = keys.registerHotKey(kCtrlAltSpace);
  ASSERT_TRUE(again.ok());
  again.value()->setKeyUpHandler([&] { ++ups; });
  portal.pressShortcut("toggle-recording", true);
  portal.pressShortcut("toggle-recording", false);
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return ups == 3; }));
  EXPECT_EQ(downs, 1);
}

TEST_F(PortalShortcutHotKeysTest, ADeclinedDialogFailsAndADesktopWithoutThePortalGetsTheCommand) {
  {
    PortalStandIn portal(session.busAddress(),
                         {.screenCast = false, .version = 1, .userShares = false, .globalShortcuts = true});
    PortalShortcutHotKeys keys(options());
    auto declined = keys.registerHotKey(kCtrlAltSpace);
    ASSERT_FALSE(declined.ok());
    EXPECT_EQ(declined.error().code, "hotKeys.refused");
    EXPECT_EQ(declined.error().message, "the desktop's shortcut dialog was declined");
    EXPECT_EQ(portal.calls(), (Calls{"CreateSession", kBind, "Close"}));
  }
  // A portal without global shortcuts (GNOME's): the command the user binds.
  PortalStandIn portal(session.busAddress(), {.version = 1});
  PortalShortcutHotKeys keys(
      options(std::make_shared<platform::native::CommandHotKeys>("/usr/bin/quillmate --toggle-recording")));
  EXPECT_FALSE(keys.available());
  EXPECT_EQ(keys.commandToBind(), "/usr/bin/quillmate --toggle-recording");
  auto refused = keys.registerHotKey(kCtrlAltSpace);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "hotKeys.desktopBinds");
  EXPECT_TRUE(portal.calls().empty());
}

TEST(PortalShortcutTrigger, CombinationsAreWrittenInTheDesktopsShortcutSyntax) {
  const std::pair<KeyCombination, std::string> cases[] = {
      {kCtrlAltSpace, "CTRL+ALT+space"},
      {{platform::keycode::a, modifier::command | modifier::shift}, "SHIFT+LOGO+a"},
      {{platform::keycode::space, modifier::option}, "ALT+space"},
      // The function key has no counterpart here.
      {{63, 0}, ""},
  };
  for (const auto& [combination, expected] : cases) {
    EXPECT_EQ(PortalShortcutHotKeys::trigger(combination), expected) << platform::describe(combination);
  }
}

}  // namespace
