// The keyboard's conversation with the desktop's remote-desktop portal,
// against a stand-in of the portal on a private session bus: the user is
// asked once per run, the grant is kept across runs where the portal can
// keep it, a refusal is not asked again, and the chord goes as keysyms.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/native/portal_keyboard.h"
#include "portal_stand_in.h"
#include "testing/desktop_session.h"
#include "testing/temp_dir.h"

namespace {

using platform::native::PortalKeyboard;
using qmtest::PortalStandIn;
using Calls = std::vector<std::string>;

// Ctrl+V as keysyms: Control_L down, v down, v up, Control_L up.
const Calls kCtrlV{"key 0xffe3 down", "key 0x76 down", "key 0x76 up", "key 0xffe3 up"};

Calls concat(Calls first, const Calls& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

class PortalKeyboardTest : public ::testing::Test {
 protected:
  qmtest::DesktopSession session{{.windowManager = false}};
  qmtest::TempDir folder;
  // The program's portal tokens, shared with the screen capture.
  std::filesystem::path tokenFile = folder.path() / "quillmate" / "portal-restore-tokens.json";
};

TEST_F(PortalKeyboardTest, AsksOnceAndKeepsTheGrantAcrossRunsWhereThePortalCan) {
  {
    PortalStandIn portal(session.busAddress(), {.screenCast = false, .version = 2, .remoteDesktop = true});
    {
      PortalKeyboard keys({.busAddress = session.busAddress(), .tokenFile = tokenFile});
      ASSERT_TRUE(keys.available());
      ASSERT_TRUE(keys.pressChord(platform::chord::paste).ok());
      ASSERT_TRUE(keys.pressChord(platform::chord::paste).ok());
    }
    // One session, one question, for both chords.
    const Calls asked{"CreateSession", "SelectDevices types=1 persist_mode=2 restore_token=none", "Start"};
    EXPECT_EQ(portal.calls(), concat(concat(concat(asked, kCtrlV), kCtrlV), {"Close"}));
    // The grant, kept for the next run, readable by the user alone.
    std::ifstream kept(tokenFile);
    EXPECT_EQ(nlohmann::json::parse(kept, nullptr, false), nlohmann::json({{"remote-desktop keyboard", "token-1"}}));
    struct stat info {};
    ASSERT_EQ(::stat(tokenFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  // The next run hands the kept grant back.
  PortalStandIn portal(session.busAddress(), {.screenCast = false, .version = 2, .remoteDesktop = true});
  PortalKeyboard keys({.busAddress = session.busAddress(), .tokenFile = tokenFile});
  ASSERT_TRUE(keys.pressChord(platform::chord::paste).ok());
  EXPECT_EQ(portal.calls().at(1), "SelectDevices types=1 persist_mode=2 restore_token='token-1'");
}

TEST_F(PortalKeyboardTest, AFirstVersionPortalIsAskedEachRunAndARefusalIsNotAskedAgain) {
  {
    // Version 1 cannot keep a grant: nothing is asked of it, nothing kept.
    PortalStandIn portal(session.busAddress(), {.screenCast = false, .version = 1, .remoteDesktop = true});
    PortalKeyboard keys({.busAddress = session.busAddress(), .tokenFile = tokenFile});
    ASSERT_TRUE(keys.pressChord(platform::chord::paste).ok());
    EXPECT_EQ(portal.calls().at(1), "SelectDevices types=1 persist_mode=none restore_token=none");
    EXPECT_FALSE(std::filesystem::exists(tokenFile));
  }
  PortalStandIn portal(session.busAddress(),
                       {.screenCast = false, .version = 1, .userShares = false, .remoteDesktop = true});
  PortalKeyboard keys({.busAddress = session.busAddress(), .tokenFile = tokenFile});
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto refused = keys.pressChord(platform::chord::paste);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "keyboard.refused");
    EXPECT_EQ(refused.error().message, "The user did not allow Quillmate to press keys");
  }
  // Asked once, no key sent.
  EXPECT_EQ(portal.calls(), (Calls{"CreateSession", "SelectDevices types=1 persist_mode=none restore_token=none",
                                   "Start", "Close"}));
}

TEST_F(PortalKeyboardTest, ADesktopWithoutTheRemoteDesktopPortalIsToldAsUnsupported) {
  PortalStandIn portal(session.busAddress(), {.screenCast = true});
  PortalKeyboard keys({.busAddress = session.busAddress(), .tokenFile = tokenFile});
  EXPECT_FALSE(keys.available());
  auto pressed = keys.pressChord(platform::chord::paste);
  ASSERT_FALSE(pressed.ok());
  EXPECT_EQ(pressed.error().code, "keyboard.unsupported");
}

}  // namespace
