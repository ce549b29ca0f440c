#pragma once
// PortalKeyboard: key chords pressed through the desktop's remote-desktop
// portal (org.freedesktop.portal.RemoteDesktop), the one way a program
// reaches a Wayland window's keyboard on a desktop that lets no client post
// keys. The first chord opens a session: CreateSession, SelectDevices (the
// keyboard; from portal version 2 on, persist_mode "until revoked" with the
// restore token kept from an earlier run), Start, where the portal asks the
// user in its own dialog. The session then stays open for the object's life,
// so the user is asked once per run, and where the portal hands back a
// restore token it is kept in `tokenFile` (the program's portal tokens, mode
// 0600, shared with the screen capture) so that later runs ask nobody. A user who said no is not asked again in this run: every
// later chord fails at once with "keyboard.refused".
//
// Chords go as keysyms (NotifyKeyboardKeysym): the modifiers pressed, the
// key pressed and released, the modifiers released. Blocks the calling
// thread while the user answers the dialog (at most choiceTimeout).
// Thread-safe.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "platform/key_combination.h"

namespace platform::native {

class PortalKeyboard {
 public:
  struct Options {
    // The session bus; empty for the process's own.
    std::string busAddress;
    // The program's file of portal restore tokens (see
    // portal_restore_tokens.h), where the keyboard's is kept between runs;
    // empty: kept for this run only.
    std::filesystem::path tokenFile;
    std::chrono::seconds choiceTimeout{120};
  };
  explicit PortalKeyboard(Options options);
  ~PortalKeyboard();
  PortalKeyboard(const PortalKeyboard&) = delete;
  PortalKeyboard& operator=(const PortalKeyboard&) = delete;

  // Presses `chord` (command is Control, as on every Linux keyboard).
  base::Status pressChord(KeyCombination chord);

  // Whether the session bus offers the portal's RemoteDesktop interface.
  bool available();

  struct Session;

 private:
  const Options options_;
  std::mutex mutex_;
  std::unique_ptr<Session> session_;
  bool refused_ = false;
};

}  // namespace platform::native
