#pragma once
// registerUrlSchemeHandler: makes the running program the desktop's handler
// of its URL scheme, as Linux desktop programs do at start. The handler is a
// desktop entry declaring "x-scheme-handler/<scheme>"; it is made the
// default in the user's mimeapps.list, and the desktop's MIME cache of the
// user's applications folder is refreshed (update-desktop-database) where
// the tool is installed.
//
// Nothing changes when an entry that starts the running program is already
// the default. An installed entry of the desktop (in $XDG_DATA_DIRS) that
// starts the running program is made the default as it is. Otherwise a
// user-level entry of its own (never the installed entry's name, so an
// installed copy of the program keeps its own entry) names the running
// program. Not thread-safe; call it once at start.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform::native {

struct UrlSchemeHandlerOptions {
  std::string scheme;  // "quillmate"
  // The name of the desktop entry the program installs ("quillmate"), and
  // the name shown for it.
  std::string applicationName;
  std::string displayName;
  std::filesystem::path executable;  // the running program
  // $XDG_DATA_HOME and $XDG_CONFIG_HOME, and $XDG_DATA_DIRS and
  // $XDG_CONFIG_DIRS in order; fromEnvironment() fills them from the
  // environment, or the usual defaults (~/.local/share, ~/.config,
  // /usr/local/share:/usr/share, /etc/xdg).
  std::filesystem::path dataHome;
  std::filesystem::path configHome;
  std::vector<std::filesystem::path> dataDirs;
  std::vector<std::filesystem::path> configDirs;
  // Refreshes the MIME cache; skipped when it is not installed.
  std::filesystem::path updateDesktopDatabase = "/usr/bin/update-desktop-database";

  static UrlSchemeHandlerOptions fromEnvironment(std::string scheme, std::string applicationName,
                                                 std::string displayName, std::filesystem::path executable);
};

struct UrlSchemeRegistration {
  bool changed = false;
  // The desktop entry that handles the scheme now.
  std::filesystem::path entry;
  // One line for the console: what was found or registered.
  std::string description;
};

base::Result<UrlSchemeRegistration> registerUrlSchemeHandler(const UrlSchemeHandlerOptions& options);

}  // namespace platform::native
