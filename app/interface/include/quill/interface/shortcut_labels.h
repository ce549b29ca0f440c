#pragma once
// The labels a key combination is shown with, one per key, modifiers first
// in the order Ctrl, Alt, Shift, Super (whatever order they were pressed in).

#include <QStringList>
#include <optional>

#include "platform/key_combination.h"

namespace quill {

// The recording panel's key badges: "alt", "space". No hot key gives the
// single label "shortcut"; a combination without modifiers whose key is not
// known gives none.
QStringList panelShortcutLabels(const std::optional<platform::KeyCombination>& combination);

// The shortcut recorder's key caps: "Ctrl", "Alt", "Space", "K". A key that
// is not known adds no cap.
QStringList shortcutCapLabels(const platform::KeyCombination& combination);

}  // namespace quill
