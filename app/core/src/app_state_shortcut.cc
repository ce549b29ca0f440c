// AppState's global hot key: the stored combination is registered at
// start-up, its key-down toggles recording, a new one replaces it, and every
// installation is stored back.

#include "base/executor.h"
#include "platform/hot_keys.h"
#include "quill/account/analytics_service.h"
#include "quill/core/app_state.h"
#include "quill/core/shortcut_store.h"

namespace quill {

std::unique_ptr<platform::HotKeyRegistration> AppState::registerShortcut(platform::KeyCombination combination) {
  if (!services_.hotKeys) {
    print("⚠️ Global hot keys are not available on this desktop");
    return nullptr;
  }
  auto registered = services_.hotKeys->registerHotKey(combination);
  if (!registered.ok()) {
    print("⚠️ Could not register the shortcut " + platform::displayText(combination) + ": " +
          registered.error().message);
    return nullptr;
  }
  return std::move(registered.value());
}

void AppState::loadShortcut() {
  // A combination the desktop refuses now (another program holds it) stays
  // stored, so it is tried again at the next start.
  if (auto registration = registerShortcut(readStoredShortcut(*services_.settings))) {
    installShortcut(std::move(registration));
  }
}

void AppState::installShortcut(std::unique_ptr<platform::HotKeyRegistration> registration) {
  std::unique_ptr<platform::HotKeyRegistration> old = std::move(registeredShortcut_);
  registeredShortcut_ = std::move(registration);
  if (old) old->setKeyDownHandler({});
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
      if (weak) weak->toggleRecording();
    });
  });
}

void AppState::saveShortcut() {
  storeShortcut(*services_.settings,
                registeredShortcut_ ? std::optional(registeredShortcut_->combination()) : std::nullopt);
}

void AppState::updateShortcut(std::optional<platform::KeyCombination> combination) {
  std::unique_ptr<platform::HotKeyRegistration> registration;
  if (combination) {
    registration = registerShortcut(*combination);
    if (!registration) return;  // refused: the current shortcut stays
  }
  installShortcut(std::move(registration));
  services_.analytics->track("Shortcut Changed");
}

void AppState::setIsRecordingNewShortcut(bool value) {
  isRecordingNewShortcut_ = value;
  emit isRecordingNewShortcutChanged();
  if (value) {
    if (registeredShortcut_) registeredShortcut_->setKeyDownHandler({});
  } else {
    attachShortcutHandler();
  }
}

std::string AppState::shortcutMenuText() const {
  return registeredShortcut_ ? platform::displayText(registeredShortcut_->combination()) : std::string();
}

}  // namespace quill
