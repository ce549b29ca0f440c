#include "formats/file_bytes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/safe_file.h"

namespace formats {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr double kSeconds1970To2001 = 978307200.0;
constexpr std::uint64_t kReadStep = 256 * 1024;

base::OsResult<FileFingerprint> fingerprintOf(const base::File& file) {
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return base::failure(base::OsError::fromErrno(errno, "fstat", file.path().string()));
  FileFingerprint fingerprint;
  fingerprint.size = static_cast<std::uint64_t>(info.st_size);
  fingerprint.modificationTime = static_cast<double>(info.st_mtim.tv_sec) +
                                 static_cast<double>(info.st_mtim.tv_nsec) / 1e9 - kSeconds1970To2001;
  fingerprint.fileId = static_cast<std::uint64_t>(info.st_ino);
  return fingerprint;
}

}  // namespace

base::OsResult<FileFingerprint> fingerprintFile(const std::filesystem::path& path) {
  auto file = base::openUntrusted(path);
  if (!file) return base::failure(file.error());
  return fingerprintOf(*file);
}

base::OsResult<FingerprintedBytes> readFileBytesFingerprinted(const std::filesystem::path& path,
                                                              const FileReadLimits& limits) {
  auto file = base::openUntrusted(path);
  if (!file) return base::failure(file.error());
  auto fingerprint = fingerprintOf(*file);
  if (!fingerprint) return base::failure(fingerprint.error());
  std::uint64_t wanted = fingerprint->size;
  if (limits.byteLimit && *limits.byteLimit < wanted) wanted = *limits.byteLimit;
  if (wanted > limits.maxBytes) {
    return base::failure(base::OsError::refused(
        EFBIG, path.string(), "is larger than the limit of " + std::to_string(limits.maxBytes) + " bytes"));
  }
  // One allocation of the final size; the buffer is extended a step ahead
  // of each read (its new bytes still in the cache when the read fills
  // them), never zero-filled whole first.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(wanted));
  std::uint64_t done = 0;
  while (done < wanted) {
    const std::uint64_t step = std::min<std::uint64_t>(wanted - done, kReadStep);
    bytes.resize(static_cast<std::size_t>(done + step));
    auto n = file->readAt(bytes.data() + done, static_cast<std::size_t>(step), done);
    if (!n) return base::failure(n.error());
    done += *n;
    if (*n == 0) break;  // the file shrank: keep what is there
  }
  bytes.resize(static_cast<std::size_t>(done));
  return FingerprintedBytes{std::move(bytes), *fingerprint};
}

base::OsResult<std::string> readFileBytes(const std::filesystem::path& path, const FileReadLimits& limits) {
  auto read = readFileBytesFingerprinted(path, limits);
  if (!read) return base::failure(read.error());
  return std::move(read->bytes);
}

}  // namespace formats
