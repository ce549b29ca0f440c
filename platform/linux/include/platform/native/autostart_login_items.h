#pragma once
// AutostartLoginItems: launch at login through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<app>.desktop. Registering writes the entry for
// this program, unregistering removes it, and the status reads it:
// - no entry, or an entry that starts another program: notRegistered;
// - an entry the user switched off in the desktop's startup settings
//   (Hidden=true or X-GNOME-Autostart-enabled=false): requiresApproval, and
//   registering then fails rather than overriding the user's choice;
// - otherwise: enabled.
// Thread-safe.

#include <filesystem>
#include <mutex>
#include <string>

#include "platform/login_items.h"

namespace platform::native {

class AutostartLoginItems final : public LoginItems {
 public:
  struct Options {
    // The entry's path.
    std::filesystem::path entry;
    // The name shown in the desktop's startup settings.
    std::string displayName;
    // The program to start; absolute.
    std::filesystem::path executable;
  };

  explicit AutostartLoginItems(Options options);

  LoginItemStatus status() const override;
  base::Status registerMainApp() override;
  base::Status unregisterMainApp() override;

  // The Exec value that starts `executable`: the path quoted and escaped as
  // the desktop-entry format wants it. Empty for a path that cannot be
  // written there (not absolute, or with a line break).
  static std::string execLine(const std::filesystem::path& executable);

 private:
  LoginItemStatus readStatus() const;

  const Options options_;
  mutable std::mutex mutex_;
};

}  // namespace platform::native
