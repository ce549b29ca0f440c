#pragma once
// The installed Zoom client's version, as the package database tells it:
// the "Version" of the installed package "zoom" in dpkg's status file. The
// manifest of the scraping scripts is keyed by this text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/package_versions.h"

namespace plenum {

class PlenumLogger;

using platform::dpkgInstalledVersion;
using platform::kDpkgStatusFile;
inline constexpr std::string_view kZoomPackage = "zoom";

// Reads the status file (as an untrusted file); when the client is not
// installed there, logs "Zoom bundle not found at path: " with the file and
// the package at ERROR and answers none.
std::optional<std::string> readZoomClientVersion(const std::filesystem::path& statusFile, const PlenumLogger& logger);

}  // namespace plenum
