// The logind sleep watch against a login1 stand-in on a private bus: the
// stand-in hands out delay inhibitors and announces sleep and wake.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/native/logind_system_sleep.h"
#include "testing/desktop_session.h"
#include "testing/login1_stand_in.h"

namespace {

using Lines = std::vector<std::string>;

TEST(LogindSystemSleep, TheHandlerEndsItsWorkBeforeTheInhibitorIsReleased) {
  qmtest::DesktopSession session({.windowManager = false, .exportToProcess = false});
  qmtest::Login1Journal journal;
  qmtest::Login1StandIn login1(session.busAddress(), journal);
  platform::native::LogindSystemSleep sleep({"plenum-test", session.busAddress(), nullptr});
  auto watch = sleep.watch({[&] {
                              journal.add("will-sleep");
                              // The recordings stop here; the machine must wait for it.
                              std::this_thread::sleep_for(std::chrono::milliseconds(200));
                              journal.add("recordings stopped");
                            },
                            [&] { journal.add("did-wake"); }});
  ASSERT_TRUE(journal.waitFor("inhibit sleep delay plenum-test"));
  login1.announce(true);
  ASSERT_TRUE(journal.waitFor("released"));
  login1.announce(false);
  ASSERT_TRUE(journal.waitFor("inhibit sleep delay plenum-test", 2)) << "a new inhibitor after waking";
  watch.reset();
  ASSERT_TRUE(journal.waitFor("released", 2)) << "ending the watch releases its inhibitor";
  EXPECT_EQ(journal.lines(), (Lines{"inhibit sleep delay plenum-test", "prepare-for-sleep true", "will-sleep",
                                    "recordings stopped", "released", "prepare-for-sleep false", "did-wake",
                                    "inhibit sleep delay plenum-test", "released"}));
}

TEST(LogindSystemSleep, WithoutLogindTheWatchIsInertAndSaysSo) {
  qmtest::DesktopSession session({.windowManager = false, .exportToProcess = false});
  struct Lines final : platform::SystemLog {
    void write(platform::LogLevel, std::string_view, std::string_view, std::string_view message) override {
      std::lock_guard lock(mutex);
      lines.emplace_back(message);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  auto log = std::make_shared<Lines>();
  platform::native::LogindSystemSleep sleep({"plenum-test", session.busAddress(), log});
  auto watch = sleep.watch({[] {}, [] {}});
  ASSERT_EQ(log->lines.size(), 1u);
  EXPECT_EQ(log->lines[0].rfind("Sleep watch inactive: cannot take a sleep inhibitor", 0), 0u) << log->lines[0];
}

}  // namespace
