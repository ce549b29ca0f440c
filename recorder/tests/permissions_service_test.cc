// The permissions service over the simulated desktop's permissions, with its
// waits under virtual time.

#include <gtest/gtest.h>

#include "base/manual_scheduler.h"
#include "platform/sim/desktop.h"
#include "plenum/core/permissions_service.h"
#include "recorder_test_support.h"

namespace plenum {
namespace {

using Lines = std::vector<std::string>;

class PermissionsServiceTest : public ::testing::Test {
 protected:
  PermissionsServiceTest() {
    service_ = PlatformPermissionsService::create(
        {log_.sim.platform.permissions, &events_, context_, time_.makeQueue("waits"), std::chrono::seconds(1)});
  }
  ~PermissionsServiceTest() override { service_->shutdown(); }

  void set(std::string_view name, std::string_view state) { log_.sim.desktop->setPermission(name, state); }
  // "<permission> <status>" per status event, "all" for permissions-granted.
  Lines events() {
    Lines lines;
    for (const auto& event : events_.take()) {
      if (event.type == "permissions-granted") {
        lines.push_back("all");
        continue;
      }
      EXPECT_EQ(event.payload["granted"], event.payload["status"] == "granted");
      lines.push_back(event.payload["permission"].get<std::string>() + " " +
                      event.payload["status"].get<std::string>());
    }
    return lines;
  }

  base::ManualScheduler time_;
  test::SimLog log_;
  std::shared_ptr<LogContext> context_ = std::make_shared<LogContext>(log_.sim.platform.systemLog, nullptr, time_);
  test::RecordedEvents events_;
  std::shared_ptr<PlatformPermissionsService> service_;
};

TEST_F(PermissionsServiceTest, TheStartUpCheckReportsEveryPermissionInItsOrder) {
  service_->checkAllPermissions();
  // Full-disk access has no counterpart here and is always granted.
  EXPECT_EQ(events(), (Lines{"accessibility not_requested", "microphone not_requested", "screen-capture not_requested",
                             "system-audio not_requested", "full-disk-access granted"}));

  for (auto name : {"accessibility", "microphone", "screenRecording"}) set(name, "authorized");
  service_->checkAllPermissions();
  EXPECT_EQ(events(), (Lines{"accessibility granted", "microphone granted", "screen-capture granted", "all",
                             "system-audio not_requested", "full-disk-access granted"}));
  EXPECT_TRUE(log_.logged("All permissions granted"));
  service_->checkAllPermissions();
  const Lines again = events();
  EXPECT_EQ(std::count(again.begin(), again.end(), "all"), 0) << "permissions-granted is sent once";
}

TEST_F(PermissionsServiceTest, AWaitPollsUntilTheGrantAndSharesOneWaitPerPermission) {
  set("accessibility", "authorized");
  set("microphone", "authorized");
  service_->checkAllPermissions();
  events();
  log_.sim.desktop->setPermissionRequestAnswer("screenRecording", "denied");
  int calls = 0;
  service_->acquire(SdkPermission::screenCapture, [&] { ++calls; });
  service_->acquire(SdkPermission::screenCapture, [&] { ++calls; });
  EXPECT_EQ(events(), (Lines{"screen-capture denied", "screen-capture denied"}));
  EXPECT_TRUE(log_.logged("Requesting screen capture privileges"));
  EXPECT_TRUE(log_.logged("Screen capture permission denied"));
  time_.advance(std::chrono::seconds(5));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(time_.pendingCount(), 1u) << "one wait for both requests";

  set("screenRecording", "authorized");
  time_.advance(std::chrono::seconds(1));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(events(), (Lines{"screen-capture granted", "all"}));
  EXPECT_TRUE(service_->isGranted(SdkPermission::screenCapture));
  EXPECT_EQ(time_.pendingCount(), 0u);

  // Already granted: no event, the caller goes on at once.
  service_->acquire(SdkPermission::microphone, [&] { ++calls; });
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(events(), Lines{});
}

TEST_F(PermissionsServiceTest, ShutdownEndsTheWaits) {
  int calls = 0;
  service_->acquire(SdkPermission::microphone, [&] { ++calls; });
  service_->shutdown();
  set("microphone", "authorized");
  time_.advance(std::chrono::seconds(10));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(time_.pendingCount(), 0u);
  service_->acquire(SdkPermission::accessibility, [&] { ++calls; });
  EXPECT_EQ(time_.pendingCount(), 0u) << "no new wait after shutdown";
}

TEST_F(PermissionsServiceTest, AWithdrawnPermissionFailsTheRecheckOnce) {
  set("microphone", "authorized");
  service_->checkAllPermissions();
  events();
  EXPECT_TRUE(service_->recheck(SdkPermission::microphone));
  set("microphone", "denied");
  EXPECT_FALSE(service_->recheck(SdkPermission::microphone));
  EXPECT_FALSE(service_->recheck(SdkPermission::microphone));
  EXPECT_EQ(events(), Lines{"microphone denied"});
  EXPECT_FALSE(service_->isGranted(SdkPermission::microphone));
  EXPECT_FALSE(service_->recheck(SdkPermission::screenCapture)) << "never granted";
}

}  // namespace
}  // namespace plenum
