#pragma once
// Unpacks the downloaded model archive (tar, in any compression libarchive
// reads) into a scratch folder. The archive is untrusted: an entry with an
// absolute path or a ".." component, a link of any kind, a device or any
// other entry that is not a regular file or a folder refuses the whole
// archive, and so does an archive that unpacks to more than the limits
// allow. Nothing is ever written outside the scratch folder, and nothing is
// written through a link found there. Blocks the calling thread.

#include <cstdint>
#include <filesystem>

namespace quill {

struct ArchiveLimits {
  std::int64_t maxBytes = std::int64_t(16) << 30;  // unpacked file contents
  std::int64_t maxEntries = 100'000;
};

// Throws UltraDownloadError::extractFailed with the reason (libarchive's
// message for a damaged archive).
void extractModelArchive(const std::filesystem::path& archive, const std::filesystem::path& scratch,
                         const ArchiveLimits& limits = {});

}  // namespace quill
