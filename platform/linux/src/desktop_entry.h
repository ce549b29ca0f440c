#pragma once
// Reading and writing freedesktop.org desktop entries and mimeapps.list
// files: the few rules the launch-at-login entry and the URL scheme's
// handler entry share. Internal to platform_native.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::native {

// The key/value pairs of one group ("[Desktop Entry]", "[Default
// Applications]") of a desktop entry or mimeapps.list text.
std::map<std::string, std::string> readDesktopGroup(const std::string& text, std::string_view group);

// `text` as a desktop entry string value: backslashes and control
// characters escaped.
std::string escapeDesktopValue(std::string_view text);

// The Exec value that starts `executable` (in double quotes only when the
// path holds a space or another character an Exec argument may not hold
// bare, escaped as desktop entries read it), or empty for a path that is not absolute or holds a
// line break.
std::string desktopExecLine(const std::filesystem::path& executable);

// The program an Exec value starts (its first word, unquoted), or nullopt.
std::optional<std::filesystem::path> desktopExecProgram(std::string_view exec);

// `text` (a mimeapps.list) with `key`=`value` in `group`, replacing an
// earlier value of the key there and adding the group when missing; every
// other line stays as it was.
std::string withDesktopValue(const std::string& text, std::string_view group, std::string_view key,
                             std::string_view value);

}  // namespace platform::native
