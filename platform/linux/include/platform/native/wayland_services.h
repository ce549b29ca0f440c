#pragma once
// The services of a Wayland session that differ from an X11 one. The
// program runs as an X11 client through XWayland, so the X11 backends still
// serve, but they see only the X11 windows: a native Wayland window has no
// X window, XWayland's active-window property names none while it has the
// focus, and keys posted through XTest never reach it.
//
// WaylandWorkspace: the X11 workspace, with the frontmost application taken
// from the accessibility bus (the application with the active window) when
// the X server names none. Applications without an X window cannot be
// activated by another program; activating the one that has the focus
// already succeeds.
//
// WaylandKeyboard: the X11 keyboard while an X11 window has the focus;
// otherwise chords go through the remote-desktop portal (PortalKeyboard,
// which asks the user once) where there is one, else fail with
// "keyboard.unsupported". Its insertTextAtFocus()
// writes into the focused element through the accessibility bus (replacing
// the selection at the caret) and reads the field back.
//
// CommandHotKeys: the hot key on a Wayland desktop whose shortcuts this
// program cannot write (neither GNOME's settings nor a portal): every
// combination is refused with the command the user binds in the desktop's
// own keyboard settings, which the "not available" alert and the Shortcut
// page then show (commandToBind()).
//
// ShortcutKeyMonitor: Escape on a Wayland desktop, where no program hears
// other windows' keys. While a handler observes, Escape is one of the
// desktop's own shortcuts (through `shortcuts`, e.g. GnomeShortcutHotKeys)
// whose command hands a cancel request to the running application over its
// instance channel; the handler itself is never called from here. The
// shortcut goes with the subscription, so Escape is the desktop's only
// while it is watched (a recording).
//
// Thread-safe.

#include <memory>
#include <string>

#include "platform/accessibility.h"
#include "platform/native/portal_keyboard.h"
#include "platform/hot_keys.h"
#include "platform/key_monitor.h"
#include "platform/synthetic_keyboard.h"
#include "platform/workspace.h"

namespace platform::native {

class WaylandWorkspace final : public Workspace {
 public:
  WaylandWorkspace(std::shared_ptr<Workspace> x11, std::shared_ptr<Accessibility> accessibility);

  base::Status openURL(const std::string& url) override;
  base::Status openSecretURL(const std::string& url) override;
  std::optional<RunningApplication> frontmostApplication() const override;
  std::vector<RunningApplication> runningApplications() const override;
  bool activate(const RunningApplication& application) override;
  Subscription observeActivation(std::function<void(const RunningApplication&)> handler) override;

 private:
  std::shared_ptr<Workspace> x11_;
  std::shared_ptr<Accessibility> accessibility_;
};

class WaylandKeyboard final : public SyntheticKeyboard {
 public:
  // `portal` may be null: no way to Wayland windows' keyboards.
  WaylandKeyboard(std::shared_ptr<SyntheticKeyboard> x11, std::shared_ptr<Workspace> x11Workspace,
                  std::shared_ptr<Accessibility> accessibility, std::shared_ptr<PortalKeyboard> portal = nullptr);

  base::Status postChord(KeyCombination chord) override;
  using SyntheticKeyboard::postChordToProcess;
  using SyntheticKeyboard::typeTextToProcess;
  base::Status postChordToProcess(int pid, KeyCombination chord, TypingTarget& target, ChordKey key) override;
  base::Result<TypedText> typeTextToProcess(int pid, std::string_view text, TypingTarget& target) override;
  base::Status checkText(std::string_view text) override;
  base::Status checkChord(KeyCombination chord) override;
  void releaseTypingKeys() override;
  void shutdown() override;
  base::Status insertTextAtFocus(std::string_view text) override;

 private:
  std::shared_ptr<SyntheticKeyboard> x11_;
  std::shared_ptr<Workspace> x11Workspace_;
  std::shared_ptr<Accessibility> accessibility_;
  std::shared_ptr<PortalKeyboard> portal_;
};

class CommandHotKeys final : public HotKeys {
 public:
  // `command`: the command line that toggles the recording.
  explicit CommandHotKeys(std::string command) : command_(std::move(command)) {}

  base::Result<std::unique_ptr<HotKeyRegistration>> registerHotKey(KeyCombination combination) override;
  std::string commandToBind() const override { return command_; }

 private:
  const std::string command_;
};

class ShortcutKeyMonitor final : public KeyMonitor {
 public:
  explicit ShortcutKeyMonitor(std::shared_ptr<HotKeys> shortcuts) : shortcuts_(std::move(shortcuts)) {}

  base::Result<Subscription> observeKeyDown(std::function<void(const KeyEvent&)> handler) override;

 private:
  const std::shared_ptr<HotKeys> shortcuts_;
};

}  // namespace platform::native
