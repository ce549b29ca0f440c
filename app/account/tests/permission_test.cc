// Permission states, their re-reading when applications switch, the
// development override and the permissions alert.

#include "quill/account/permission_service.h"

#include <gtest/gtest.h>

#include "../../core/tests/app_state_fixture.h"
#include "quill/interface/settings_window_controller.h"

namespace quill::test {
namespace {

class PermissionTest : public AppStateTest {
 protected:
  std::vector<RecordedEvent> captures(const std::string& name) const {
    std::vector<RecordedEvent> found;
    for (const auto& event : client->events) {
      if (event.kind == "capture" && event.name == name) found.push_back(event);
    }
    return found;
  }
};

TEST_F(PermissionTest, ASwitchOfApplicationsReReadsThePermissions) {
  auto state = makeState();
  desktop.launch({101, "org.example.Editor", "Editor"});
  desktop.launch({202, "org.example.Browser", "Browser"});
  EXPECT_EQ(state->accessibilityPermissionStatus(), PermissionStatus::authorized);
  EXPECT_EQ(state->screenRecordingPermissionStatus(), PermissionStatus::denied);

  // Granted in the desktop's settings while the user was elsewhere.
  desktop.setPermission("accessibility", "denied");
  desktop.bringToFront(101);
  scheduler.runUntilIdle();
  EXPECT_EQ(state->accessibilityPermissionStatus(), PermissionStatus::denied);
  desktop.setPermission("accessibility", "authorized");
  desktop.setPermission("screenRecording", "authorized");
  permissionService.applicationDidBecomeActive();
  scheduler.runUntilIdle();
  EXPECT_EQ(state->accessibilityPermissionStatus(), PermissionStatus::authorized);
  EXPECT_EQ(state->screenRecordingPermissionStatus(), PermissionStatus::authorized);
  // Each real grant is reported once; the first reading at start-up is none.
  ASSERT_EQ(captures("Permission Granted").size(), 2u);
  EXPECT_EQ(captures("Permission Granted")[0].properties.at("Permission"), AnalyticsValue(std::string("Accessibility")));
  EXPECT_EQ(captures("Permission Granted")[1].properties.at("Permission"),
            AnalyticsValue(std::string("Screen Recording")));

  // Once the capture interface answered, screen recording stays granted.
  EXPECT_FALSE(permissionService.screenRecordingVerifiedThisLaunch());
  std::optional<PermissionStatus> probed;
  permissionService.verifyScreenRecordingAccess([&](PermissionStatus status) { probed = status; });
  scheduler.runUntilIdle();
  EXPECT_EQ(probed, PermissionStatus::authorized);
  EXPECT_TRUE(permissionService.screenRecordingVerifiedThisLaunch());
  desktop.setPermission("screenRecording", "denied");
  desktop.bringToFront(202);
  scheduler.runUntilIdle();
  EXPECT_EQ(state->screenRecordingPermissionStatus(), PermissionStatus::authorized);
}

TEST_F(PermissionTest, MicrophoneStatesMapOneToOneAndOnlyAuthorizedCounts) {
  auto state = makeState();
  const std::vector<std::pair<std::string, PermissionStatus>> table{
      {"notDetermined", PermissionStatus::notDetermined},
      {"restricted", PermissionStatus::restricted},
      {"denied", PermissionStatus::denied},
      {"authorized", PermissionStatus::authorized}};
  for (const auto& [desktopState, status] : table) {
    desktop.setPermission("microphone", desktopState);
    const auto check = state->checkRequiredPermissions();
    EXPECT_EQ(state->microphonePermissionStatus(), status) << desktopState;
    EXPECT_EQ(check.granted, status == PermissionStatus::authorized) << desktopState;
  }

  // A request applies the desktop's answer on a later turn.
  desktop.setPermission("microphone", "notDetermined");
  state->refreshPermissionStatuses();
  desktop.setPermissionRequestAnswer("microphone", "authorized");
  state->requestMicrophoneAccess();
  EXPECT_EQ(state->microphonePermissionStatus(), PermissionStatus::notDetermined);
  scheduler.runUntilIdle();
  EXPECT_EQ(state->microphonePermissionStatus(), PermissionStatus::authorized);
  EXPECT_EQ(captures("Permission Granted").back().properties.at("Permission"),
            AnalyticsValue(std::string("Microphone")));
}

TEST_F(PermissionTest, TheSettingsAndTheAccessibilitySwitchReadTheStatesAfresh) {
  desktop.setPermission("accessibility", "denied");
  auto state = makeState();
  state->setUser(UserResponse{"u1", "ada@example.com"});

  // Granted meanwhile, with no news of it: the settings read it on opening.
  desktop.setPermission("accessibility", "authorized");
  state->openSettings(SettingsPage::permissions);
  EXPECT_EQ(state->accessibilityPermissionStatus(), PermissionStatus::authorized);
  EXPECT_EQ(client->events.back().properties.at("Source"), AnalyticsValue(std::string("user-click")));
  EXPECT_EQ(captures("Permission Granted").size(), 1u);

  // The permissions page switches accessibility on; the state follows later.
  desktop.setPermission("accessibility", "denied");
  state->refreshPermissionStatuses();
  desktop.setPermissionRequestAnswer("accessibility", "authorized");
  state->openAccessibilitySettings();
  EXPECT_EQ(state->accessibilityPermissionStatus(), PermissionStatus::denied);
  scheduler.runUntilIdle();
  EXPECT_EQ(state->accessibilityPermissionStatus(), PermissionStatus::authorized);
  EXPECT_EQ(desktop.actions().back(), "request accessibility");
  ASSERT_EQ(captures("Permission Granted").size(), 2u);
  EXPECT_EQ(captures("Permission Granted")[1].properties.at("Permission"), AnalyticsValue(std::string("Accessibility")));
}

TEST_F(PermissionTest, ThePermissionsAlertNamesWhatIsMissing) {
  struct Case {
    const char* microphone;
    const char* accessibility;
    std::string message;
    std::vector<std::string> denied;
  };
  const std::vector<Case> cases{
      {"denied", "authorized", "Quillmate needs Microphone permission to record. Would you like to open Settings?",
       {"Microphone"}},
      {"restricted", "denied",
       "Quillmate needs Microphone and Accessibility permissions to record. Would you like to open Settings?",
       {"Microphone", "Accessibility"}},
  };
  auto state = makeState();
  state->setUser(UserResponse{"u1", "ada@example.com"});
  for (const auto& c : cases) {
    desktop.setPermission("microphone", c.microphone);
    desktop.setPermission("accessibility", c.accessibility);
    client->events.clear();
    const auto check = state->checkRequiredPermissions();
    EXPECT_FALSE(check.granted);
    EXPECT_EQ(check.missing, c.denied);
    state->showPermissionsRequiredAlert(check.missing);
    EXPECT_TRUE(desktop.alertsShown().empty() || desktop.alertsShown().back().request.message != c.message);
    scheduler.runUntilIdle();
    ASSERT_FALSE(desktop.alertsShown().empty());
    const auto alert = desktop.alertsShown().back().request;
    EXPECT_EQ(alert.title, "Permissions Required");
    EXPECT_EQ(alert.message, c.message);
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Open Settings", "Cancel"}));
    std::vector<std::string> denied;
    for (const auto& event : captures("Permission Denied")) {
      denied.push_back(std::get<std::string>(event.properties.at("Permission")));
    }
    EXPECT_EQ(denied, c.denied);
    // "Open Settings" (the first button, which the simulated user takes) opens the permissions page.
    EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::permissions);
  }
  EXPECT_NE(output().find("Going to permissions..."), std::string::npos);
}

TEST_F(PermissionTest, DevelopmentReportsAccessibilityAsGrantedUnlessStrict) {
  desktop.setPermission("accessibility", "denied");
  const std::vector<std::pair<std::optional<std::string>, PermissionStatus>> table{
      {std::nullopt, PermissionStatus::authorized},
      {"0", PermissionStatus::authorized},
      {"true", PermissionStatus::authorized},
      {"1", PermissionStatus::denied}};
  for (const auto& [strict, expected] : table) {
    std::ostringstream printed;
    Console devConsole(nullptr, printed);
    PermissionService service({.permissions = sim.platform.permissions,
                               .mainQueue = &scheduler,
                               .console = &devConsole,
                               .environment = [strict = strict](std::string_view name) -> std::optional<std::string> {
                                 return name == "QM_STRICT_PERMISSIONS" ? strict : std::nullopt;
                               },
                               .developmentEnvironment = true});
    EXPECT_EQ(service.accessibilityStatus(), expected) << strict.value_or("unset");
    EXPECT_EQ(service.accessibilityStatus(), expected);
    const std::string text = printed.str();
    const auto first = text.find("⚠️ [Dev] Reporting permissions as granted (ENVIRONMENT=development).\n");
    if (strict == "1") {
      EXPECT_EQ(first, std::string::npos);
    } else {
      ASSERT_NE(first, std::string::npos);
      EXPECT_EQ(text.find("[Dev]", text.find("[Dev]") + 1), std::string::npos) << "warned twice";
      EXPECT_NE(text.find("org.a11y.Status.IsEnabled is false."), std::string::npos);
      EXPECT_EQ(text.find("System Settings"), std::string::npos);
    }
  }
  // Outside development the real answer counts and nothing is printed.
  EXPECT_EQ(permissionService.accessibilityStatus(), PermissionStatus::denied);
  EXPECT_EQ(output().find("[Dev]"), std::string::npos);
}

TEST_F(PermissionTest, NothingQueuedRunsOnceTheServiceIsGone) {
  int changes = 0;
  auto service = std::make_unique<PermissionService>(PermissionService::Services{
      .permissions = sim.platform.permissions, .workspace = sim.platform.workspace, .mainQueue = &scheduler});
  service->onPermissionChange = [&] { ++changes; };
  desktop.launch({101, "org.example.Editor", "Editor"});
  desktop.bringToFront(101);
  service->applicationDidBecomeActive();
  scheduler.runUntilIdle();
  EXPECT_EQ(changes, 2);
  desktop.launch({202, "org.example.Browser", "Browser"});
  desktop.bringToFront(202);
  service.reset();
  scheduler.runUntilIdle();
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace quill::test
