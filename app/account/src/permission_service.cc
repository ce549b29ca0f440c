#include "quill/account/permission_service.h"

#include "base/executor.h"
#include "platform/permissions.h"
#include "platform/workspace.h"
#include "quill/support/console.h"

namespace quill {

PermissionStatus permissionStatusFrom(platform::PermissionState state) {
  switch (state) {
    case platform::PermissionState::notDetermined: return PermissionStatus::notDetermined;
    case platform::PermissionState::denied: return PermissionStatus::denied;
    case platform::PermissionState::restricted: return PermissionStatus::restricted;
    case platform::PermissionState::authorized: return PermissionStatus::authorized;
  }
  return PermissionStatus::unknown;
}

namespace {

// Granted or not: the two answers a request or a trust check gives.
PermissionStatus grantedOrDenied(bool granted) {
  return granted ? PermissionStatus::authorized : PermissionStatus::denied;
}

}  // namespace

PermissionService::PermissionService(Services services)
    : services_(std::move(services)), self_(std::make_shared<PermissionService*>(this)) {
  if (services_.workspace) {
    std::weak_ptr<PermissionService*> weak = self_;
    base::Executor* main = services_.mainQueue;
    // Another application became active (and so this one was deactivated).
    activation_ = services_.workspace->observeActivation([weak, main](const platform::RunningApplication&) {
      main->async([weak] {
        if (auto self = weak.lock()) (*self)->notifyPermissionChange();
      });
    });
  }
}

PermissionService::~PermissionService() {
  activation_.reset();
  self_.reset();
}

void PermissionService::notifyPermissionChange() {
  if (onPermissionChange) onPermissionChange();
}

void PermissionService::applicationDidBecomeActive() {
  std::weak_ptr<PermissionService*> weak = self_;
  services_.mainQueue->async([weak] {
    if (auto self = weak.lock()) (*self)->notifyPermissionChange();
  });
}

bool PermissionService::overridesAccessibility() const {
  if (!services_.developmentEnvironment) return false;
  const auto strict = services_.environment ? services_.environment("QM_STRICT_PERMISSIONS") : std::nullopt;
  return strict != "1";
}

void PermissionService::warnDevelopmentOverride() {
  if (!overridesAccessibility() || !services_.console) return;
  const bool trusted = services_.permissions &&
                       services_.permissions->state(platform::Permission::accessibility) ==
                           platform::PermissionState::authorized;
  services_.console->print(
      std::string("\u26A0\uFE0F [Dev] Reporting permissions as granted (ENVIRONMENT=development).\n") +
      "   Nothing is actually granted \u2014 org.a11y.Status.IsEnabled is " + (trusted ? "true" : "false") +
      ". If it is false, text insertion will fail and dictations will appear in the result panel instead. "
      "Turn on the desktop's accessibility support (Settings \u2192 Accessibility, or gsettings set "
      "org.gnome.desktop.interface toolkit-accessibility true) to fix that, "
      "or set QM_STRICT_PERMISSIONS=1 to restore the real checks.");
}

PermissionStatus PermissionService::accessibilityStatus() {
  if (!warnedAboutOverride_) {
    warnedAboutOverride_ = true;
    warnDevelopmentOverride();
  }
  if (overridesAccessibility()) return PermissionStatus::authorized;
  if (!services_.permissions) return PermissionStatus::denied;
  return grantedOrDenied(services_.permissions->state(platform::Permission::accessibility) ==
                         platform::PermissionState::authorized);
}

PermissionStatus PermissionService::microphoneStatus() const {
  if (!services_.permissions) return PermissionStatus::denied;
  return permissionStatusFrom(services_.permissions->state(platform::Permission::microphone));
}

bool PermissionService::screenRecordingPreflight() const {
  return services_.permissions && services_.permissions->state(platform::Permission::screenRecording) ==
                                      platform::PermissionState::authorized;
}

void PermissionService::answer(std::function<void(PermissionStatus)> done, PermissionStatus status) {
  std::weak_ptr<PermissionService*> weak = self_;
  services_.mainQueue->async([weak, done = std::move(done), status] {
    if (weak.lock() && done) done(status);
  });
}

void PermissionService::verifyScreenRecordingAccess(std::function<void(PermissionStatus)> done) {
  // The capture interface answers on a later turn: the desktop's probe is
  // the question the shareable-content request asks.
  std::weak_ptr<PermissionService*> weak = self_;
  services_.mainQueue->async([weak, done = std::move(done)] {
    auto self = weak.lock();
    if (!self) return;
    const bool granted = (*self)->screenRecordingPreflight();
    if (granted) (*self)->screenRecordingVerifiedThisLaunch_ = true;
    if (done) done(grantedOrDenied(granted));
  });
}

void PermissionService::request(platform::Permission permission,
                                std::function<PermissionStatus(platform::PermissionState)> verdict,
                                std::function<void(PermissionStatus)> done) {
  if (!services_.permissions) return answer(std::move(done), PermissionStatus::denied);
  std::weak_ptr<PermissionService*> weak = self_;
  base::Executor* main = services_.mainQueue;
  services_.permissions->request(permission, [weak, main, verdict = std::move(verdict),
                                              done = std::move(done)](platform::PermissionState state) {
    // The desktop may answer on any thread.
    main->async([weak, verdict, done, state] {
      if (weak.lock() && done) done(verdict(state));
    });
  });
}

void PermissionService::requestScreenRecordingAccess(std::function<void(PermissionStatus)> done) {
  // Whatever the request answered, the preflight has the last word.
  request(platform::Permission::screenRecording,
          [this](platform::PermissionState) { return grantedOrDenied(screenRecordingPreflight()); }, std::move(done));
}

void PermissionService::requestMicrophoneAccess(std::function<void(PermissionStatus)> done) {
  request(platform::Permission::microphone,
          [](platform::PermissionState state) { return grantedOrDenied(state == platform::PermissionState::authorized); },
          std::move(done));
}

void PermissionService::requestAccessibilityAccess(std::function<void(PermissionStatus)> done) {
  request(platform::Permission::accessibility,
          [](platform::PermissionState state) { return grantedOrDenied(state == platform::PermissionState::authorized); },
          std::move(done));
}

}  // namespace quill
