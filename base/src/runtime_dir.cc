#include "base/runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace base {
namespace {

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Checks an open directory: ours, 0700. The descriptor was opened without
// following links, so what is checked is what the path names.
OsStatus checkPrivate(int fd, const std::string& path) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return failure(OsError::fromErrno(errno, "stat", path));
  if (!S_ISDIR(st.st_mode)) return failure(OsError::refused(ENOTDIR, path, "is not a directory"));
  if (st.st_uid != geteuid()) {
    return failure(OsError::refused(EPERM, path,
                                    "is owned by uid " + std::to_string(st.st_uid) + ", not by uid " +
                                        std::to_string(geteuid())));
  }
  if ((st.st_mode & 0777) != 0700) {
    return failure(OsError::refused(EPERM, path, "has mode " + octal(st.st_mode) + ", expected 0700"));
  }
  return {};
}

// Opens `path` as a directory without following a link in its last component.
OsResult<int> openDirectory(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return failure(OsError::fromErrno(errno, "stat", path));
  if (S_ISLNK(st.st_mode)) return failure(OsError::refused(ELOOP, path, "is a symbolic link"));
  if (!S_ISDIR(st.st_mode)) return failure(OsError::refused(ENOTDIR, path, "is not a directory"));
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failure(OsError::fromErrno(errno, "open", path));
  return fd;
}

bool isUsableXdgDir(const std::filesystem::path& dir) {
  if (dir.empty() || !dir.is_absolute()) return false;
  auto fd = openDirectory(dir.string());
  if (!fd) return false;
  bool usable = checkPrivate(*fd, dir.string()).ok();
  ::close(*fd);
  return usable;
}

bool isValidAppName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

RuntimeDirLocations RuntimeDirLocations::fromEnvironment() {
  RuntimeDirLocations locations;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) locations.xdgRuntimeDir = xdg;
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp && tmp[0] == '/') locations.tempDir = tmp;
  return locations;
}

OsStatus ensurePrivateDirectory(const std::filesystem::path& dir) {
  const std::string path = dir.string();
  bool created = mkdir(path.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) return failure(OsError::fromErrno(errno, "mkdir", path));
  auto fd = openDirectory(path);
  if (!fd) return failure(fd.error());
  // A restrictive umask may have taken bits from a folder we just made.
  if (created && fchmod(*fd, 0700) != 0) {
    OsError error = OsError::fromErrno(errno, "chmod", path);
    ::close(*fd);
    return failure(std::move(error));
  }
  OsStatus status = checkPrivate(*fd, path);
  ::close(*fd);
  return status;
}

OsResult<std::filesystem::path> privateRuntimeDir(std::string_view appName,
                                                  const RuntimeDirLocations& locations) {
  if (!isValidAppName(appName)) {
    return failure(OsError::refused(EINVAL, std::string(appName), "is not a valid application name"));
  }
  std::filesystem::path dir;
  if (locations.xdgRuntimeDir && isUsableXdgDir(*locations.xdgRuntimeDir)) {
    dir = *locations.xdgRuntimeDir / std::string(appName);
  } else {
    dir = locations.tempDir / (std::string(appName) + "-" + std::to_string(geteuid()));
  }
  if (auto status = ensurePrivateDirectory(dir); !status) return failure(status.error());
  return dir;
}

OsResult<std::filesystem::path> privateRuntimeDir(std::string_view appName) {
  return privateRuntimeDir(appName, RuntimeDirLocations::fromEnvironment());
}

}  // namespace base
