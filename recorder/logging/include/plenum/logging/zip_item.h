#pragma once
// Packs a file or a folder into a new zip archive whose top-level entry is
// the source under its own name (folders recursively; symbolic links and
// special files are left out). The archive is created exclusively, mode
// 0600, without following a link; an existing file of that name is replaced.

#include <filesystem>
#include <string>

#include "base/os_error.h"

namespace plenum {

// Fails with the reason (libarchive's or the system's) as text.
base::OsStatus zipItem(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace plenum
