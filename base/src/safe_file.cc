#include "base/safe_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "base/fd_io.h"

namespace base {
namespace {

OsError errorOn(const char* operation, const std::filesystem::path& path, int number = errno) {
  return OsError::fromErrno(number, operation, path.string());
}

// Accepts only a regular file behind `fd`; closes it otherwise.
OsResult<File> requireRegular(int fd, const std::filesystem::path& path) {
  File file(fd, path);
  struct stat st {};
  if (fstat(fd, &st) != 0) return failure(errorOn("stat", path));
  if (!S_ISREG(st.st_mode)) return failure(OsError::refused(EINVAL, path.string(), "is not a regular file"));
  return file;
}

// Only needs to be unlikely to collide: the temporary file is created
// exclusively, so a guessed name can only make us pick another.
std::string randomSuffix() {
  static std::atomic<uint64_t> counter{0};
  uint64_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    value = (static_cast<uint64_t>(getpid()) << 32) ^ counter.fetch_add(1);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// fsync of the folder makes a rename durable. Some file systems refuse it
// (EINVAL); the rename has happened either way, so this is best effort.
void syncDirectory(const std::filesystem::path& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

}  // namespace

OsStatus File::write(std::string_view data) { return write(data.data(), data.size()); }

OsStatus File::write(const void* data, size_t size) {
  auto written = writeAll(fd(), std::string_view(static_cast<const char*>(data), size));
  if (!written) return failure(errorOn("write", path_, written.error().errorNumber));
  return {};
}

OsResult<size_t> File::read(void* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd(), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return failure(errorOn("read", path_));
  }
}

OsResult<size_t> File::readAt(void* buffer, size_t size, uint64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd(), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return failure(errorOn("read", path_));
  }
}

OsResult<uint64_t> File::size() const {
  struct stat st {};
  if (fstat(fd(), &st) != 0) return failure(errorOn("stat", path_));
  return static_cast<uint64_t>(st.st_size);
}

OsStatus File::sync() {
  if (fsync(fd()) != 0) return failure(errorOn("fsync", path_));
  return {};
}

OsStatus File::close() {
  int fd = release();
  // Linux always releases the descriptor, even when close() reports EINTR.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return failure(errorOn("close", path_));
  return {};
}

int File::release() { return fd_.release(); }

OsResult<File> createExclusive(const std::filesystem::path& path, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return failure(errorOn("create", path));
  return File(fd, path);
}

OsResult<File> createFresh(const std::filesystem::path& path, mode_t mode) {
  // unlink() removes a link itself, never what it points to.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return failure(errorOn("remove", path));
  return createExclusive(path, mode);
}

OsResult<File> openForAppend(const std::filesystem::path& path) {
  // O_NONBLOCK keeps a planted FIFO from blocking the open; it is refused below.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return failure(errorOn("open", path));
  auto file = requireRegular(fd, path);
  if (!file) return file;
  if (fcntl(fd, F_SETFL, O_APPEND) != 0) return failure(errorOn("fcntl", path));
  return file;
}

OsStatus replaceAtomically(const std::filesystem::path& target, std::string_view contents, mode_t mode) {
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  std::filesystem::path temp;
  OsResult<File> file = failure(OsError{});
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp = dir / ("." + target.filename().string() + ".tmp-" + randomSuffix());
    file = createExclusive(temp, mode);
    if (file || file.error().errorNumber != EEXIST) break;
  }
  if (!file) return failure(file.error());

  auto status = file->write(contents);
  if (status) status = file->sync();
  if (status) status = file->close();
  if (status && rename(temp.c_str(), target.c_str()) != 0) status = failure(errorOn("rename", target));
  if (!status) {
    unlink(temp.c_str());
    return status;
  }
  syncDirectory(dir);
  return {};
}

OsResult<File> openUntrusted(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failure(errorOn("open", path));
  return requireRegular(fd, path);
}

OsResult<std::string> readUntrusted(const std::filesystem::path& path, uint64_t maxBytes) {
  auto file = openUntrusted(path);
  if (!file) return failure(file.error());
  auto size = file->size();
  if (!size) return failure(size.error());
  auto tooLarge = [&] {
    return OsError::refused(EFBIG, path.string(),
                            "is larger than the limit of " + std::to_string(maxBytes) + " bytes");
  };
  if (*size > maxBytes) return failure(tooLarge());

  // The file may change while it is read: never read past the cap.
  std::string contents;
  contents.reserve(static_cast<size_t>(*size));
  char buffer[65536];
  for (;;) {
    auto n = file->read(buffer, sizeof buffer);
    if (!n) return failure(n.error());
    if (*n == 0) break;
    if (contents.size() + *n > maxBytes) return failure(tooLarge());
    contents.append(buffer, *n);
  }
  return contents;
}

}  // namespace base
