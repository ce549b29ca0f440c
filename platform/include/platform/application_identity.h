#pragma once
// The applications the product knows, each under its bundle id (the
// product's name for an application on every platform) and the ways Linux
// tells the same application: its desktop-file ids, its window classes
// (WM_CLASS) and its program files. One table serves the workspace, the
// process table, the meeting detectors and the UI recorder library.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/processes.h"

namespace platform {

struct ApplicationIdentity {
  std::string_view bundleId;
  // Desktop-file ids without ".desktop" ("chromium", "google-chrome").
  std::span<const std::string_view> desktopIds;
  // WM_CLASS class or instance names, compared without regard to case.
  std::span<const std::string_view> windowClasses;
  // Absolute paths of the program file.
  std::span<const std::string_view> executables;
};

std::span<const ApplicationIdentity> knownApplications();

// The bundle id of a desktop-file id (with or without ".desktop") or of a
// window class; nullopt for an application the table lacks.
std::optional<std::string> bundleIdForDesktopId(std::string_view desktopId);
std::optional<std::string> bundleIdForWindowClass(std::string_view windowClass);
// The bundle id of a program file (the target of /proc/<pid>/exe).
std::optional<std::string> bundleIdForExecutable(std::string_view path);
// Any of the three above, in that order; an identifier that is a known bundle
// id itself is returned as it is.
std::optional<std::string> bundleIdForLinuxId(std::string_view id);
// The bundle id of a running process: by its program file, else by its
// application id (which may already be a bundle id, as on the simulated
// desktop).
std::optional<std::string> bundleIdForProcess(const ProcessInfo& process);
// The identity of a bundle id; nullptr when unknown.
const ApplicationIdentity* findApplication(std::string_view bundleId);

}  // namespace platform
