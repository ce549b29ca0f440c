#pragma once
// ApplicationVersions: the installed version of an application, by bundle id
// (on Linux from the package database: the package that owns the
// application's program file). Thread-safe.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct ApplicationVersion {
  // The version shown to users ("6.1").
  std::optional<std::string> shortVersion;
  // The build number ("512").
  std::optional<std::string> build;
  bool operator==(const ApplicationVersion&) const = default;
};

class ApplicationVersions {
 public:
  virtual ~ApplicationVersions() = default;
  // nullopt when the application is not installed or its version is unknown.
  virtual std::optional<ApplicationVersion> version(std::string_view bundleId) const = 0;
};

}  // namespace platform
