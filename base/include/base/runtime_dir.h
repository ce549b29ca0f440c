#pragma once
// The private per-user runtime directory: where temporary files of the
// product (recordings, dumps, debug logs, profiles) live. Mode 0700, owned
// by the user, never a symbolic link.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/os_error.h"

namespace base {

// Where to look. fromEnvironment() reads XDG_RUNTIME_DIR and TMPDIR; tests
// pass their own folders.
struct RuntimeDirLocations {
  // $XDG_RUNTIME_DIR; used when set, absolute, and itself a directory owned
  // by the user with mode 0700.
  std::optional<std::filesystem::path> xdgRuntimeDir;
  // The temporary folder ($TMPDIR, else /tmp) for the fallback.
  std::filesystem::path tempDir = "/tmp";

  static RuntimeDirLocations fromEnvironment();
};

// Returns the private runtime directory of `appName` ("quillmate", "plenum"):
// <xdgRuntimeDir>/<appName> when XDG_RUNTIME_DIR is usable, otherwise
// <tempDir>/<appName>-<uid>. Creates it with mode 0700 when missing. Refuses
// (EPERM, or ELOOP for a link) a path that exists but is a symbolic link, not
// a directory, owned by someone else or open to group or others.
// Thread-safe; cheap enough to call each time a file is made.
OsResult<std::filesystem::path> privateRuntimeDir(std::string_view appName);
OsResult<std::filesystem::path> privateRuntimeDir(std::string_view appName,
                                                  const RuntimeDirLocations& locations);

// Creates `dir` with mode 0700 if it is missing (its parent must exist), then
// checks it as privateRuntimeDir does. Use it for sub-folders of the runtime
// directory (e.g. one per recording).
OsStatus ensurePrivateDirectory(const std::filesystem::path& dir);

}  // namespace base
