#pragma once
// Installed application versions on Linux, read from where the program was
// installed from: the package database (dpkg's status file) or a Flatpak
// installation (the application's AppStream metadata). One reader for every
// application the recorder names by its bundle id. Files are read as
// untrusted input with a size cap; nothing is run. Thread-safe.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application_versions.h"

namespace platform {

inline constexpr std::string_view kDpkgStatusFile = "/var/lib/dpkg/status";

// The "Version" of `package` in a dpkg status text when its status says it
// is installed; none otherwise.
std::optional<std::string> dpkgInstalledVersion(std::string_view statusText, std::string_view package);

// A Debian version without its epoch and packaging revision:
// "1:120.0.6099.109-1" gives "120.0.6099.109".
std::string debianUpstreamVersion(std::string_view version);

// The version of the first release an AppStream metainfo text lists
// (<release version="...">), or none.
std::optional<std::string> appStreamReleaseVersion(std::string_view metainfo);

// Where an application may come from: its Debian packages and its Flatpak
// application ids, tried in that order.
struct ApplicationPackages {
  std::vector<std::string> debianPackages;
  std::vector<std::string> flatpakIds;
};

// The packages of the applications the recorder asks about, by bundle id;
// none for an id it does not know.
std::optional<ApplicationPackages> applicationPackages(std::string_view bundleId);

class PackageApplicationVersions final : public ApplicationVersions {
 public:
  struct Sources {
    std::filesystem::path dpkgStatus{kDpkgStatusFile};
    // Flatpak installations (the user's first, then the system's), each
    // the folder that holds "app/".
    std::vector<std::filesystem::path> flatpakInstallations;
  };
  // The user's and the system's Flatpak installations under `home`.
  static Sources systemSources(const std::filesystem::path& home);

  explicit PackageApplicationVersions(Sources sources) : sources_(std::move(sources)) {}
  std::optional<ApplicationVersion> version(std::string_view bundleId) const override;

 private:
  Sources sources_;
};

}  // namespace platform
