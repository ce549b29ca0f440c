#include "platform/probed_permissions.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ProbedPermissions, AFacilityThatIsThereIsAuthorizedAndARequestSwitchesItOn) {
  bool accessibilityOn = false;
  ProbedPermissions permissions({
      {Permission::microphone, {.present = [] { return true; }}},
      {Permission::accessibility,
       {.present = [&] { return accessibilityOn; }, .request = [&] { accessibilityOn = true; }}},
  });
  EXPECT_EQ(permissions.state(Permission::microphone), PermissionState::authorized);
  EXPECT_EQ(permissions.state(Permission::accessibility), PermissionState::denied);
  EXPECT_EQ(permissions.state(Permission::screenRecording), PermissionState::denied) << "no probe";

  std::vector<PermissionState> answers;
  permissions.request(Permission::accessibility, [&](PermissionState state) { answers.push_back(state); });
  permissions.request(Permission::screenRecording, [&](PermissionState state) { answers.push_back(state); });
  EXPECT_EQ(answers, (std::vector{PermissionState::authorized, PermissionState::denied}));
  EXPECT_EQ(permissions.state(Permission::accessibility), PermissionState::authorized);
}

TEST(ProbedPermissions, OnlyAProbeThatSaysSoAsksTheUser) {
  ProbedPermissions permissions({
      {Permission::microphone, {.present = [] { return true; }}},
      {Permission::screenRecording, {.present = [] { return true; }, .asksUser = true}},
  });
  EXPECT_FALSE(permissions.asksUser(Permission::microphone));
  EXPECT_TRUE(permissions.asksUser(Permission::screenRecording));
  EXPECT_FALSE(permissions.asksUser(Permission::accessibility)) << "no probe";
}

}  // namespace
}  // namespace platform
