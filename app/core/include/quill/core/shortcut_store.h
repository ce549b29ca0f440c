#pragma once
// The global hot key's combination as the settings store keeps it:
// "shortcut.keyCode" (the key's virtual key code, 0 to 65535) and
// "shortcut.modifiers" (the modifier-flag bits). The stored values are the
// product's own key codes and flags on every platform.

#include <optional>
#include <string>

#include "platform/key_combination.h"

namespace platform {
class SettingsStore;
}

namespace quill {

// Alt+Space: used whenever the stored combination is missing or unusable.
inline constexpr platform::KeyCombination kDefaultShortcut{platform::keycode::space, platform::modifier::option};

// The stored combination; the default when a value is missing, of another
// type, out of range or names no known key. Only the four modifier bits are
// kept.
platform::KeyCombination readStoredShortcut(const platform::SettingsStore& settings);

// Stores `combination`; removes both keys for none or for a key that is not
// known (so the next start installs the default).
void storeShortcut(platform::SettingsStore& settings, const std::optional<platform::KeyCombination>& combination);

}  // namespace quill
