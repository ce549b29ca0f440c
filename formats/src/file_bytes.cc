#include "formats/file_bytes.h"

#include <cerrno>

#include "base/safe_file.h"

namespace formats {

base::OsResult<std::string> readFileBytes(const std::filesystem::path& path, const FileReadLimits& limits) {
  auto file = base::openUntrusted(path);
  if (!file) return base::failure(file.error());
  auto size = file->size();
  if (!size) return base::failure(size.error());
  std::uint64_t wanted = *size;
  if (limits.byteLimit && *limits.byteLimit < wanted) wanted = *limits.byteLimit;
  if (wanted > limits.maxBytes) {
    return base::failure(base::OsError::refused(
        EFBIG, path.string(), "is larger than the limit of " + std::to_string(limits.maxBytes) + " bytes"));
  }
  std::string bytes(static_cast<std::size_t>(wanted), '\0');
  std::uint64_t done = 0;
  while (done < wanted) {
    auto n = file->readAt(bytes.data() + done, static_cast<std::size_t>(wanted - done), done);
    if (!n) return base::failure(n.error());
    if (*n == 0) break;  // the file shrank: keep what is there
    done += *n;
  }
  bytes.resize(static_cast<std::size_t>(done));
  return bytes;
}

}  // namespace formats
