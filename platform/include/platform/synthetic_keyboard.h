#pragma once
// SyntheticKeyboard: types key chords into whatever has the keyboard focus,
// as if the user had typed them (copy and paste on the dictation road).
// Thread-safe.

#include "base/result.h"
#include "platform/key_combination.h"

namespace platform {

class SyntheticKeyboard {
 public:
  virtual ~SyntheticKeyboard() = default;

  // Posts `chord` without pauses: first releases every modifier key the user
  // still holds (so that a held Option does not turn Command-V into another
  // shortcut), then presses the chord's modifiers, presses and releases the
  // key, and releases the modifiers. In `chord`, command is the platform's
  // shortcut modifier: Control on Linux (chord::paste types Control+V);
  // option, control and shift are the keys of those names. Fails when the key
  // has no counterpart or the events cannot be posted.
  virtual base::Status postChord(KeyCombination chord) = 0;
};

}  // namespace platform
