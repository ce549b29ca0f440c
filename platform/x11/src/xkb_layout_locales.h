#pragma once
// The locale an XKB keyboard layout is made for, from the layout registry of
// the installed keyboard configuration (xkeyboard-config, read through
// libxkbregistry): its first language, as a two-letter code where one
// exists, and its first country: "ch" with variant "fr" is "fr_CH", "us" is
// "en_US", "epo" is "eo". Empty for a layout the registry does not know or
// that names no language. The registry is read once per process.
// Thread-safe. Internal to platform_x11.

#include <string>
#include <string_view>

namespace platform::native {

std::string localeForLayout(std::string_view layout, std::string_view variant);

}  // namespace platform::native
