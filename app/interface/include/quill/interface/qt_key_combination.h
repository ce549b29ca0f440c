#pragma once
// Key combinations from Qt key events, in the stored key codes and modifier
// flags: Ctrl is control, Alt option, Shift shift and Super (Meta) command;
// every other modifier (keypad, group switch) is dropped. The key is the one
// in the same place on a PC keyboard, so Shift+1 is 1 with Shift.

#include <QKeyEvent>
#include <optional>

#include "platform/key_combination.h"

namespace quill {

// The combination of a key press; nullopt for a key the product cannot
// store (a dead key, a letter outside the known keys) and for a modifier or
// lock key pressed alone.
std::optional<platform::KeyCombination> keyCombinationFrom(int key, Qt::KeyboardModifiers modifiers);
inline std::optional<platform::KeyCombination> keyCombinationFrom(const QKeyEvent& event) {
  return keyCombinationFrom(event.key(), event.modifiers());
}

// The stored modifier flags of Qt's modifiers.
std::uint32_t modifierFlagsFrom(Qt::KeyboardModifiers modifiers);

}  // namespace quill
