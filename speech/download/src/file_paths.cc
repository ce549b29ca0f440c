// Paths of the model cache: transfer files, safe relative paths, folder
// repair and file checksums.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/sha256.h"
#include "hearken/download_error.h"
#include "hearken/download_utils.h"

namespace hearken {

namespace fs = std::filesystem;

fs::path DownloadUtils::partialPath(const fs::path& destination) {
  return fs::path(destination.string() + ".partial");
}

fs::path DownloadUtils::validatorPath(const fs::path& partial) { return fs::path(partial.string() + ".etag"); }

void DownloadUtils::removePartialDownload(const fs::path& partial) {
  std::error_code ignored;
  fs::remove(partial, ignored);
  fs::remove(validatorPath(partial), ignored);
}

bool isSafeRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find_first_of(std::string_view("\0\\", 2)) != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find('/', start);
    const auto component = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (component.empty() || component == "." || component == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

void DownloadUtils::ensureDirectory(HubSession& session, const fs::path& folder, const fs::path& root) {
  const fs::path normalRoot = root.lexically_normal();
  const fs::path relative = folder.lexically_normal().lexically_relative(normalRoot);
  if (relative.empty() || *relative.begin() == "..") {
    throw fs::filesystem_error("folder repair outside the models folder", folder, root,
                               std::make_error_code(std::errc::operation_not_permitted));
  }
  fs::create_directories(normalRoot);
  fs::path current = normalRoot;
  for (const auto& component : relative) {
    if (component == ".") continue;
    current /= component;
    const auto status = fs::symlink_status(current);
    if (!fs::exists(status)) {
      fs::create_directory(current);
    } else if (!fs::is_directory(status)) {
      // A plain file or a link where a folder must be: replace it (a link is
      // removed itself, never followed).
      session.logger().warning("Removing file blocking directory creation: " + current.string());
      fs::remove(current);
      fs::create_directory(current);
    }
  }
}

std::string sha256OfFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw fs::filesystem_error("open", file, std::error_code(errno, std::generic_category()));
  base::Sha256 digest;
  std::string buffer(1 << 16, '\0');
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw fs::filesystem_error("read", file, std::error_code(error, std::generic_category()));
    }
    if (n == 0) break;
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return digest.hexDigest();
}

}  // namespace hearken
