#pragma once
// XTestKeyboard: synthetic key chords and typed text through the XTest
// extension, which the X server delivers like real key presses to the
// window with the focus. Keys go by the keyboard map's layout group in use.
// Command and control both type Control (the shortcut modifier here), option
// types Alt, shift types Shift. Modifier
// keys the user still holds are released first. Keys for one application
// are posted only while a window of that process has the input focus. Text
// is typed character by character; a character the keyboard lacks is typed
// through a spare keycode mapped to it until the next text is typed (see
// x11_spare_keycodes.h). Text with a character that can be typed neither way
// fails before any key of it is typed. Connects on first use. Thread-safe.
// Internal to platform_x11.

#include "xlib.h"

#include <mutex>
#include <string>

#include "platform/synthetic_keyboard.h"
#include "x11_layout_keys.h"
#include "x11_spare_keycodes.h"

namespace platform::native {

class XTestKeyboard final : public SyntheticKeyboard {
 public:
  explicit XTestKeyboard(std::string display) : displayName_(std::move(display)) {}
  ~XTestKeyboard() override;

  base::Status postChord(KeyCombination chord) override;
  base::Status postChordToProcess(int pid, KeyCombination chord) override;
  base::Status typeTextToProcess(int pid, std::string_view text) override;

 private:
  // Under the lock.
  base::Status connectLocked();
  base::Result<LayoutKeys> layoutKeysLocked();
  base::Status postChordLocked(KeyCombination chord);
  base::Status checkFocusLocked(int pid);
  base::Status typeKeysymLocked(const LayoutKeys& keys, KeySym keysym);

  std::string displayName_;
  std::mutex mutex_;
  Display* display_ = nullptr;
  SpareKeycodes spares_;
};

}  // namespace platform::native
