#pragma once
// The installed Zoom client's version, as the package database tells it:
// the "Version" of the installed package "zoom" in dpkg's status file. The
// manifest of the scraping scripts is keyed by this text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plenum {

class PlenumLogger;

inline constexpr std::string_view kDpkgStatusFile = "/var/lib/dpkg/status";
inline constexpr std::string_view kZoomPackage = "zoom";

// The version of `package` in a dpkg status text when its status says it is
// installed; none otherwise.
std::optional<std::string> dpkgInstalledVersion(std::string_view statusText, std::string_view package);

// Reads the status file (as an untrusted file); when the client is not
// installed there, logs "Zoom bundle not found at path: " with the file and
// the package at ERROR and answers none.
std::optional<std::string> readZoomClientVersion(const std::filesystem::path& statusFile, const PlenumLogger& logger);

}  // namespace plenum
