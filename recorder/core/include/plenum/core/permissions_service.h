#pragma once
// PermissionsService: the five privacy permissions a recording needs, as the
// SDK object reads and requests them. One flag per permission; the status
// check and each request report "permission-status" events (and
// "permissions-granted") through the event sink. Thread-safe.

#include <optional>
#include <string_view>

namespace plenum {

enum class SdkPermission { accessibility, screenCapture, microphone, systemAudio, fullDiskAccess };

// "accessibility", "screen-capture", "microphone", "system-audio", "full-disk-access".
std::string_view toString(SdkPermission permission);
std::optional<SdkPermission> sdkPermissionFromString(std::string_view name);

class PermissionsService {
 public:
  virtual ~PermissionsService() = default;
  // Reads every permission's state once and reports it.
  virtual void checkAllPermissions() = 0;
  virtual bool isGranted(SdkPermission permission) const = 0;
  // Requests the permission and waits until it is granted or refused
  // (blocks the calling worker).
  virtual void acquire(SdkPermission permission) = 0;
};

}  // namespace plenum

namespace platform {
class Permissions;
}

#include <array>
#include <atomic>
#include <memory>

namespace plenum {

class EventSink;

// The desktop's permissions as the platform layer probes them. Linux has no
// system-audio or full-disk permission: system audio follows the
// microphone (both come from the sound server) and full-disk access is
// always granted.
class PlatformPermissionsService final : public PermissionsService {
 public:
  PlatformPermissionsService(std::shared_ptr<platform::Permissions> permissions, EventSink& events);

  void checkAllPermissions() override;
  bool isGranted(SdkPermission permission) const override;
  void acquire(SdkPermission permission) override;

 private:
  bool probe(SdkPermission permission) const;
  void report(SdkPermission permission, bool granted, const char* status);

  std::shared_ptr<platform::Permissions> permissions_;
  EventSink& events_;
  std::array<std::atomic<bool>, 5> flags_{};
  std::atomic<bool> sentAllGranted_{false};
};

}  // namespace plenum
