#pragma once
// Permissions: the privacy permissions the product needs, as the desktop
// answers for them. Linux has no permission prompts; its backend
// (ProbedPermissions) reports whether the facility behind each permission is
// there: a sound server with a microphone, an accessibility bus with
// accessibility switched on, an X display to capture. Thread-safe.

#include <functional>
#include <optional>
#include <string_view>

namespace platform {

enum class Permission { microphone, accessibility, screenRecording, systemAudio };
enum class PermissionState { notDetermined, denied, restricted, authorized };

// "microphone", "accessibility", "screenRecording", "systemAudio".
std::string_view toString(Permission permission);
std::optional<Permission> permissionFromString(std::string_view text);
// "notDetermined", "denied", "restricted", "authorized".
std::string_view toString(PermissionState state);
std::optional<PermissionState> permissionStateFromString(std::string_view text);

class Permissions {
 public:
  virtual ~Permissions() = default;

  // The current state, read afresh, without prompting.
  virtual PermissionState state(Permission permission) const = 0;

  // Asks for the permission (showing the desktop's prompt where there is
  // one) and calls `done` once, on any thread, with the resulting state.
  virtual void request(Permission permission, std::function<void(PermissionState)> done) = 0;

  // Whether the desktop asks the user for it in a dialog of its own each
  // time the facility is used (a Wayland session's screen-cast portal), so
  // that the product can say where to answer. False by default.
  virtual bool asksUser(Permission permission) const;
};

}  // namespace platform
