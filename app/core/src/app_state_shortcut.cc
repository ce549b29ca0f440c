// AppState's global hot key: the stored combination is registered at
// start-up, its key-down toggles recording, its key-up lets a paste that
// waited for it go, a new one replaces it, and every
// installation is stored back. A combination the desktop refuses (window
// managers take Alt+Space for their window menu) is told to the user. A
// desktop's own shortcut toggles through requests from outside, once per
// press however long its keys are held.

#include <utility>

#include "base/executor.h"
#include "platform/alerts.h"
#include "platform/hot_keys.h"
#include "quill/account/analytics_service.h"
#include "quill/core/app_state.h"
#include "quill/core/shortcut_store.h"

namespace quill {

base::Result<std::unique_ptr<platform::HotKeyRegistration>> AppState::registerShortcut(
    platform::KeyCombination combination) {
  if (!services_.hotKeys) {
    print("⚠️ Global hot keys are not available on this desktop");
    return base::failure("hotKeys.unavailable", "Global hot keys are not available on this desktop");
  }
  auto registered = services_.hotKeys->registerHotKey(combination);
  if (!registered.ok()) {
    print("⚠️ Could not register the shortcut " + platform::displayText(combination) + ": " +
          registered.error().message);
  }
  return registered;
}

void AppState::loadShortcut() {
  const platform::KeyCombination stored = readStoredShortcut(*services_.settings);
  auto registration = registerShortcut(stored);
  if (registration.ok()) {
    installShortcut(std::move(registration.value()));
    return;
  }
  if (!services_.hotKeys) return;
  // Refused now (another program holds it): it stays stored, so it is tried
  // again at the next start, and the user hears why the key does nothing.
  refusedShortcut_ = stored;
  emit registeredShortcutChanged();
  showShortcutRefusedAlert(stored, registration.error().message);
}

void AppState::installShortcut(std::unique_ptr<platform::HotKeyRegistration> registration) {
  std::unique_ptr<platform::HotKeyRegistration> old = std::move(registeredShortcut_);
  registeredShortcut_ = std::move(registration);
  refusedShortcut_.reset();
  if (old) {
    old->setKeyDownHandler({});
    old->setKeyUpHandler({});
    shortcutReleased();  // its release is no longer heard
  }
  attachShortcutHandler();
  saveShortcut();
  old.reset();  // unregisters the old combination
  emit registeredShortcutChanged();
}

void AppState::attachShortcutHandler() {
  if (!registeredShortcut_) return;
  QPointer<AppState> weak(this);
  base::Executor* main = services_.mainQueue;
  // Called on the desktop's event thread: hop to the main queue.
  registeredShortcut_->setKeyDownHandler([weak, main] {
    main->async([weak] {
      if (!weak) return;
      weak->shortcutHeld_ = true;
      weak->toggleRecording();
    });
  });
  registeredShortcut_->setKeyUpHandler([weak, main] {
    main->async([weak] {
      if (weak) weak->shortcutReleased();
    });
  });
}

std::string AppState::requestToggleRecording(std::optional<base::Duration> ranAgo) {
  if (isRecordingNewShortcut_) return "a new shortcut is being recorded";
  const base::MonotonicTime at = services_.clock->monotonicNow() - ranAgo.value_or(base::Duration::zero());
  toggleRequestRuns_.take(at, services_.hotKeys ? services_.hotKeys->commandRepeat() : platform::KeyRepeat{});
  return {};
}

void AppState::toggleRequestPressed() {
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak] {
    if (weak) weak->toggleRecording();
  });
}

void AppState::toggleRequestHeld() {
  print("⌨️ The desktop repeats the held shortcut: one press until it is let go");
}

void AppState::shortcutReleased() {
  shortcutHeld_ = false;
  if (auto paste = std::exchange(pasteAfterShortcutRelease_, nullptr)) paste();
}

void AppState::saveShortcut() {
  storeShortcut(*services_.settings,
                registeredShortcut_ ? std::optional(registeredShortcut_->combination()) : std::nullopt);
}

base::Status AppState::updateShortcut(std::optional<platform::KeyCombination> combination) {
  std::unique_ptr<platform::HotKeyRegistration> registration;
  if (combination) {
    auto registered = registerShortcut(*combination);
    if (!registered.ok()) return base::failure(registered.error());  // the current shortcut stays
    registration = std::move(registered.value());
  }
  installShortcut(std::move(registration));
  services_.analytics->track("Shortcut Changed");
  return {};
}

void AppState::setIsRecordingNewShortcut(bool value) {
  isRecordingNewShortcut_ = value;
  emit isRecordingNewShortcutChanged();
  if (value) {
    if (registeredShortcut_) {
      registeredShortcut_->setKeyDownHandler({});
      registeredShortcut_->setKeyUpHandler({});
    }
    shortcutReleased();  // the recorder takes the keys now
  } else {
    attachShortcutHandler();
  }
}

std::string AppState::shortcutCommand() const {
  return services_.hotKeys ? services_.hotKeys->commandToBind() : std::string();
}

std::string AppState::shortcutMenuText() const {
  if (registeredShortcut_) return platform::displayText(registeredShortcut_->combination());
  if (refusedShortcut_) return platform::displayText(*refusedShortcut_) + " (not available)";
  return {};
}

void AppState::showShortcutRefusedAlert(platform::KeyCombination combination, const std::string& reason) {
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak, combination, reason] {
    if (!weak || !weak->services_.alerts) return;
    const std::string keys = platform::displayText(combination);
    platform::AlertRequest request{
        .title = "Shortcut " + keys + " is not available",
        .message = "Quillmate could not set up " + keys + " to start and stop dictation (" + reason +
                   "; window managers often keep combinations such as Alt+Space for themselves). Choose "
                   "another shortcut on the Shortcut page of the settings.",
        .buttons = {"Open Shortcut Settings", "Not Now"},
        .style = platform::AlertStyle::warning};
    if (weak->services_.alerts->runModal(request) == 0 && weak) weak->openSettings(SettingsPage::shortcut);
  });
}

}  // namespace quill
