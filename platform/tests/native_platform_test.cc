#include "platform/native/native_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/alerts.h"
#include "platform/login_items.h"
#include "platform/permissions.h"
#include "platform/settings_store.h"
#include "testing/temp_dir.h"

namespace platform::native {
namespace {

TEST(NativePlatform, PutsFilesUnderTheConfigHomeOfTheApplication) {
  qmtest::TempDir config;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  Platform platform = create({.applicationName = "qmtest", .displayName = "QM Test"});
  ASSERT_TRUE(platform.settings && platform.secrets && platform.systemLog && platform.workspace &&
              platform.loginItems && platform.sounds && platform.alerts);

  platform.settings->set("settings.startAtLogin", true);
  EXPECT_TRUE(std::filesystem::exists(config / "qmtest/settings.json"));

  ASSERT_TRUE(platform.loginItems->registerMainApp().ok());
  std::string entry = config.read("autostart/qmtest.desktop");
  EXPECT_NE(entry.find("Name=QM Test\n"), std::string::npos);
  // The entry starts this very program.
  auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_NE(entry.find("Exec=" + self + "\n"), std::string::npos) << entry;

  // Without a toolkit the alert answers its first button.
  EXPECT_EQ(platform.alerts->runModal({"Title", "Message", {"Open Settings", "Cancel"}}), 0);
  // Outside a Wayland session nothing asks before the screen is captured.
  ASSERT_TRUE(platform.permissions);
  EXPECT_FALSE(platform.permissions->asksUser(Permission::screenRecording));
}

}  // namespace
}  // namespace platform::native
