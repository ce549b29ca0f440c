#pragma once
// GnomeShortcutHotKeys: the global hot key on a GNOME Wayland session, where
// no client may grab keys. The combination becomes one of the desktop's own
// custom shortcuts (org.gnome.settings-daemon.plugins.media-keys
// custom-keybindings, run by the settings daemon) whose command hands a
// toggle request to the running application (`<program> --toggle-recording`
// over its instance channel); the handlers of a registration are therefore
// never called from here.
//
// Registering writes the shortcut under the application's own path (one
// binding per application, replaced by each registration); destroying the
// registration that wrote it last removes it. A combination GNOME already
// uses (Alt+Space opens the window menu in its default settings), or that
// another custom shortcut holds, is refused with the name of that shortcut:
// the desktop would take the keys before any shortcut of ours.
//
// The desktop runs a custom shortcut again on each repeat of its held keys:
// commandRepeat() is the keyboard's repeat as GNOME sets it
// (org.gnome.desktop.peripherals.keyboard), read at each call.
//
// Settings go through GSettings (dconf), written at once. Thread-safe.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hot_keys.h"

namespace platform::native {

class GnomeShortcutHotKeys final : public HotKeys {
 public:
  struct Options {
    // The command the shortcut runs, as an argument vector (the program's
    // absolute path first).
    std::vector<std::string> command;
    // The shortcut's name in the desktop's keyboard settings.
    std::string name;
    // The last element of the binding's settings path, e.g. "quillmate".
    std::string id;
  };

  explicit GnomeShortcutHotKeys(Options options);

  // True when the desktop's shortcut settings are installed here.
  static bool available();

  base::Result<std::unique_ptr<HotKeyRegistration>> registerHotKey(KeyCombination combination) override;
  KeyRepeat commandRepeat() const override;

  // The accelerator GNOME writes for `combination` ("<Alt>space",
  // "<Control><Alt>space"); empty when its key has no name there.
  static std::string accelerator(const KeyCombination& combination);
  // The command line the shortcut runs, as the desktop's command parser
  // reads it (a shell's quoting): plain words as they are, any other
  // argument quoted.
  static std::string commandLine(const std::vector<std::string>& command);

 private:
  // Shared with the registrations, which may outlive this object.
  struct Binding {
    std::string path;  // the binding's settings path
    std::mutex mutex;
    unsigned generation = 0;  // of the registration that wrote the binding last
    void remove(unsigned generation);
  };

  const Options options_;
  const std::shared_ptr<Binding> binding_;
};

}  // namespace platform::native
