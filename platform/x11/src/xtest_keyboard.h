#pragma once
// XTestKeyboard: synthetic key chords through the XTest extension, which the
// X server delivers like real key presses to the window with the focus.
// Command and control both type Control (the shortcut modifier here),
// option types Alt, shift types Shift. Modifier keys the user still holds
// are released first. Connects on first use. Thread-safe. Internal to
// platform_x11.

#include "xlib.h"

#include <mutex>
#include <string>

#include "platform/synthetic_keyboard.h"

namespace platform::native {

class XTestKeyboard final : public SyntheticKeyboard {
 public:
  explicit XTestKeyboard(std::string display) : displayName_(std::move(display)) {}
  ~XTestKeyboard() override;

  base::Status postChord(KeyCombination chord) override;

 private:
  std::string displayName_;
  std::mutex mutex_;
  Display* display_ = nullptr;
};

}  // namespace platform::native
