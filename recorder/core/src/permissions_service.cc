#include "plenum/core/permissions_service.h"

#include <future>

#include "platform/permissions.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/plenum_sdk_event.h"

namespace plenum {
namespace {

constexpr std::array<std::string_view, 5> kNames = {"accessibility", "screen-capture", "microphone", "system-audio",
                                                    "full-disk-access"};

std::optional<platform::Permission> platformPermission(SdkPermission permission) {
  switch (permission) {
    case SdkPermission::accessibility:
      return platform::Permission::accessibility;
    case SdkPermission::screenCapture:
      return platform::Permission::screenRecording;
    case SdkPermission::microphone:
    case SdkPermission::systemAudio:
      return platform::Permission::microphone;
    case SdkPermission::fullDiskAccess:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string_view toString(SdkPermission permission) { return kNames[static_cast<std::size_t>(permission)]; }

std::optional<SdkPermission> sdkPermissionFromString(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<SdkPermission>(i);
  }
  return std::nullopt;
}

PlatformPermissionsService::PlatformPermissionsService(std::shared_ptr<platform::Permissions> permissions,
                                                       EventSink& events)
    : permissions_(std::move(permissions)), events_(events) {}

bool PlatformPermissionsService::probe(SdkPermission permission) const {
  auto mapped = platformPermission(permission);
  if (!mapped) return true;
  return permissions_ && permissions_->state(*mapped) == platform::PermissionState::authorized;
}

bool PlatformPermissionsService::isGranted(SdkPermission permission) const {
  return flags_[static_cast<std::size_t>(permission)].load();
}

void PlatformPermissionsService::report(SdkPermission permission, bool granted, const char* status) {
  flags_[static_cast<std::size_t>(permission)].store(granted);
  events_.sendEvent(PlenumSdkEvent::createWithoutMeeting(
      "permission-status", {{"permission", toString(permission)}, {"granted", granted}, {"status", status}}));
  if (isGranted(SdkPermission::accessibility) && isGranted(SdkPermission::screenCapture) &&
      isGranted(SdkPermission::microphone) && !sentAllGranted_.exchange(true)) {
    events_.sendEvent(PlenumSdkEvent::createWithoutMeeting("permissions-granted"));
  }
}

void PlatformPermissionsService::checkAllPermissions() {
  for (SdkPermission permission : {SdkPermission::accessibility, SdkPermission::microphone,
                                   SdkPermission::screenCapture, SdkPermission::systemAudio,
                                   SdkPermission::fullDiskAccess}) {
    const bool granted = probe(permission);
    report(permission, granted, granted ? "granted" : "not_requested");
  }
}

void PlatformPermissionsService::acquire(SdkPermission permission) {
  auto mapped = platformPermission(permission);
  bool granted = true;
  if (mapped && permissions_) {
    std::promise<platform::PermissionState> answer;
    auto result = answer.get_future();
    permissions_->request(*mapped, [&answer](platform::PermissionState state) { answer.set_value(state); });
    granted = result.get() == platform::PermissionState::authorized;
  } else if (mapped) {
    granted = false;
  }
  report(permission, granted, granted ? "granted" : "denied");
}

}  // namespace plenum
