#pragma once
// PermissionService: the one place that asks the desktop about the privacy
// permissions dictation needs (microphone, accessibility) and the optional
// screen recording, and that tells the application when they may have
// changed: whenever another application or this one becomes active, so a
// permission granted meanwhile shows up as soon as the user switches back.
//
// Main thread only. Completions and the change handler run on the main queue;
// nothing queued by the service runs once it is gone.

#include <functional>
#include <memory>

#include "platform/subscription.h"
#include "quill/support/environment.h"
#include "quill/account/permission_status.h"

namespace base {
class Executor;
}
namespace platform {
class Permissions;
class Workspace;
enum class Permission;
enum class PermissionState;
}  // namespace platform

namespace quill {

class Console;

// How a desktop answer reads as a permission state (one mapping for all).
PermissionStatus permissionStatusFrom(platform::PermissionState state);

class PermissionService {
 public:
  struct Services {
    std::shared_ptr<platform::Permissions> permissions;  // null: every permission is denied
    std::shared_ptr<platform::Workspace> workspace;      // null: no activation news
    base::Executor* mainQueue = nullptr;
    Console* console = nullptr;
    EnvironmentLookup environment;
    bool developmentEnvironment = false;
  };

  explicit PermissionService(Services services);
  ~PermissionService();
  PermissionService(const PermissionService&) = delete;
  PermissionService& operator=(const PermissionService&) = delete;

  // Called on the main queue when a permission may have changed; the service
  // reads nothing itself at these moments.
  std::function<void()> onPermissionChange;
  void notifyPermissionChange();
  // This application became active (wired to the toolkit by the entry).
  void applicationDidBecomeActive();

  // Accessibility, without prompting. In development it reads authorized
  // unless "QM_STRICT_PERMISSIONS" is "1"; the first call of the process
  // prints a warning about that override.
  PermissionStatus accessibilityStatus();
  // The microphone as the desktop answers for it now.
  PermissionStatus microphoneStatus() const;
  // The quick screen-recording check: granted or not.
  bool screenRecordingPreflight() const;
  // True once a probe of the capture interface succeeded; never reset.
  bool screenRecordingVerifiedThisLaunch() const { return screenRecordingVerifiedThisLaunch_; }

  // Probes the capture interface; authorized (and verified for the rest of
  // the process) when it answers, else denied.
  void verifyScreenRecordingAccess(std::function<void(PermissionStatus)> done);
  // Asks for screen recording, then answers the preflight's verdict.
  void requestScreenRecordingAccess(std::function<void(PermissionStatus)> done);
  // Asks for the microphone: authorized when granted, else denied.
  void requestMicrophoneAccess(std::function<void(PermissionStatus)> done);
  // Asks for accessibility (on Linux this switches the accessibility bus on).
  void requestAccessibilityAccess(std::function<void(PermissionStatus)> done);

 private:
  void warnDevelopmentOverride();
  // Asks the desktop for `permission`; `verdict` reads its answer on the
  // main queue (only while the service lives).
  void request(platform::Permission permission, std::function<PermissionStatus(platform::PermissionState)> verdict,
               std::function<void(PermissionStatus)> done);
  bool overridesAccessibility() const;
  // Runs `done` with `status` on a later turn of the main queue, unless the
  // service is gone by then.
  void answer(std::function<void(PermissionStatus)> done, PermissionStatus status);

  Services services_;
  bool screenRecordingVerifiedThisLaunch_ = false;
  bool warnedAboutOverride_ = false;
  // Expires with the service; queued work checks it.
  std::shared_ptr<PermissionService*> self_;
  platform::Subscription activation_;
};

}  // namespace quill
