#pragma once
// PortalShortcutHotKeys: the global hot key through the desktop's global
// shortcuts portal (org.freedesktop.portal.GlobalShortcuts), on Wayland
// desktops whose portal offers it (KDE Plasma's does), where no client may
// grab keys itself.
//
// Registering a combination opens a portal session (CreateSession) and
// binds one shortcut in it (BindShortcuts: the shortcut's id, a description
// and the combination as its preferred trigger). The desktop may ask the
// user in a dialog of its own, where the user confirms, picks other keys or
// refuses; a refusal, or an answer that binds no shortcut, fails the
// registration. The portal's Activated and Deactivated signals for that
// session, sent by the portal itself, then call the registration's key-down
// and key-up handlers on this object's event thread. Destroying the
// registration closes its session, and the desktop lets the keys go.
//
// Where the session's portal lacks the interface (asked once, on first
// use), every call goes to `fallback`: e.g. CommandHotKeys, which tells the
// user the command to bind in the desktop's keyboard settings.
//
// The portal ends a client's sessions when its connection closes: the
// connection is this object's own and lives as long as it and its
// registrations do. Thread-safe.

#include <chrono>
#include <memory>
#include <string>

#include "platform/hot_keys.h"

namespace platform::native {

class PortalShortcutHotKeys final : public HotKeys {
 public:
  struct Options {
    // The session bus's address; empty: the process's session bus.
    std::string busAddress;
    // The shortcut's id within the application, and its description as the
    // desktop shows it in its settings.
    std::string shortcutId = "toggle-recording";
    std::string description;
    // Serves where the portal offers no global shortcuts; none: such a
    // desktop has no hot key.
    std::shared_ptr<HotKeys> fallback;
    // How long the desktop's dialog may wait for the user.
    std::chrono::seconds choiceTimeout{120};
  };

  explicit PortalShortcutHotKeys(Options options);
  ~PortalShortcutHotKeys() override;
  PortalShortcutHotKeys(const PortalShortcutHotKeys&) = delete;
  PortalShortcutHotKeys& operator=(const PortalShortcutHotKeys&) = delete;

  // True when the session's portal offers global shortcuts.
  bool available();

  base::Result<std::unique_ptr<HotKeyRegistration>> registerHotKey(KeyCombination combination) override;
  // The fallback's where the portal offers no global shortcuts; else empty.
  std::string commandToBind() const override;

  // `combination` as a trigger of the desktop's shortcut syntax
  // ("CTRL+ALT+space", "LOGO+SHIFT+a"); empty when its key has no name.
  static std::string trigger(const KeyCombination& combination);

 private:
  struct Portal;
  const std::shared_ptr<Portal> portal_;
};

}  // namespace platform::native
