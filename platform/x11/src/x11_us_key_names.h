#pragma once
// Where a character key sits on the US layout, by its XKB key name: a
// shortcut whose letter no key of the layout in use types (Control+C on a
// Greek layout alone) is pressed there, as browsers and toolkits match
// shortcuts on layouts without Latin letters. Internal to platform_x11.

#include "xlib.h"

#include <optional>
#include <string_view>

namespace platform::native {

// The XKB name of the key that types `keysym` (a small Latin letter, a
// digit or an unshifted punctuation mark) on the US layout: "AB03" for
// XK_c; nullopt for any other keysym.
std::optional<std::string_view> usKeyName(KeySym keysym);

}  // namespace platform::native
