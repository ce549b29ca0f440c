// AppState's permission states and the checks that gate a recording on the
// microphone and accessibility permissions.

#include "base/executor.h"
#include "platform/alerts.h"
#include "quill/account/analytics_service.h"
#include "quill/account/permission_service.h"
#include "quill/core/app_state.h"

namespace quill {

namespace {

// A grant is a change from a state that was read and was not authorized; the
// first reading of the process (from unknown) is no grant.
bool isGrant(PermissionStatus before, PermissionStatus after) {
  return before != PermissionStatus::unknown && before != PermissionStatus::authorized &&
         after == PermissionStatus::authorized;
}

}  // namespace

void AppState::applyPermissionStatus(PermissionStatus& field, PermissionStatus status, const char* name) {
  const PermissionStatus before = field;
  field = status;
  emit permissionStatusesChanged();
  if (isGrant(before, status)) services_.analytics->trackPermissionGranted(name);
}

void AppState::refreshPermissionStatuses() {
  if (!services_.permissionService) return;
  PermissionService& service = *services_.permissionService;
  const PermissionStatus microphone = microphonePermissionStatus_;
  const PermissionStatus accessibility = accessibilityPermissionStatus_;
  const PermissionStatus screenRecording = screenRecordingPermissionStatus_;

  accessibilityPermissionStatus_ = service.accessibilityStatus();
  microphonePermissionStatus_ = service.microphoneStatus();
  screenRecordingPermissionStatus_ = service.screenRecordingVerifiedThisLaunch() || service.screenRecordingPreflight()
                                         ? PermissionStatus::authorized
                                         : PermissionStatus::denied;
  emit permissionStatusesChanged();

  if (screenRecordingPermissionStatus_ != PermissionStatus::authorized) {
    QPointer<AppState> weak(this);
    service.verifyScreenRecordingAccess([weak](PermissionStatus status) {
      if (weak && status == PermissionStatus::authorized) {
        weak->applyPermissionStatus(weak->screenRecordingPermissionStatus_, status, "Screen Recording");
      }
    });
  }
  const std::tuple<PermissionStatus, PermissionStatus, const char*> changes[] = {
      {microphone, microphonePermissionStatus_, "Microphone"},
      {accessibility, accessibilityPermissionStatus_, "Accessibility"},
      {screenRecording, screenRecordingPermissionStatus_, "Screen Recording"},
  };
  for (const auto& [before, after, name] : changes) {
    if (isGrant(before, after)) services_.analytics->trackPermissionGranted(name);
  }
}

void AppState::requestMicrophoneAccess() {
  if (!services_.permissionService) return;
  QPointer<AppState> weak(this);
  services_.permissionService->requestMicrophoneAccess([weak](PermissionStatus status) {
    if (weak) weak->applyPermissionStatus(weak->microphonePermissionStatus_, status, "Microphone");
  });
}

void AppState::openAccessibilitySettings() {
  if (!services_.permissionService) return;
  QPointer<AppState> weak(this);
  services_.permissionService->requestAccessibilityAccess([weak](PermissionStatus) {
    if (!weak) return;
    weak->applyPermissionStatus(weak->accessibilityPermissionStatus_,
                                weak->services_.permissionService->accessibilityStatus(), "Accessibility");
  });
}

void AppState::applyScreenRecordingStatus(PermissionStatus status) {
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak, status] {
    if (weak) weak->applyPermissionStatus(weak->screenRecordingPermissionStatus_, status, "Screen Recording");
  });
}

AppState::PermissionCheck AppState::checkRequiredPermissions() {
  refreshPermissionStatuses();
  PermissionCheck check;
  if (microphonePermissionStatus_ != PermissionStatus::authorized) check.missing.push_back("Microphone");
  if (accessibilityPermissionStatus_ != PermissionStatus::authorized) check.missing.push_back("Accessibility");
  check.granted = check.missing.empty();
  return check;
}

void AppState::showPermissionsRequiredAlert(std::vector<std::string> missing) {
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak, missing = std::move(missing)] {
    if (!weak || missing.empty()) return;
    for (const auto& name : missing) weak->services_.analytics->track("Permission Denied", {{"Permission", name}});
    std::string names;
    for (std::size_t i = 0; i < missing.size(); ++i) names += (i ? " and " : "") + missing[i];
    const std::string message = "Quillmate needs " + names + " permission" + (missing.size() >= 2 ? "s" : "") +
                                " to record. Would you like to open Settings?";
    if (!weak->services_.alerts) return;
    const int answer = weak->services_.alerts->runModal({.title = "Permissions Required",
                                                         .message = message,
                                                         .buttons = {"Open Settings", "Cancel"},
                                                         .style = platform::AlertStyle::warning});
    if (!weak || answer != 0) return;
    weak->print("Going to permissions...");
    weak->openSettings(SettingsPage::permissions);
  });
}

}  // namespace quill
