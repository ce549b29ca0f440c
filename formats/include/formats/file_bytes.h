#pragma once
// Reads a file that another program owns (and may be writing) into an owned
// buffer: opened read-only without following a symbolic link, regular files
// only, never mapped (a mapping of a file that shrinks raises SIGBUS), and
// never more than a cap. Thread-safe.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/os_error.h"

namespace formats {

// The default cap on one file read by the format readers: far above what a
// browser writes into one log, table, manifest or session file.
inline constexpr std::uint64_t kDefaultMaxFileBytes = 512ull << 20;

struct FileReadLimits {
  // Only the first `byteLimit` bytes are read (the rest of the file, such as
  // data appended after the caller noted its size, is ignored).
  std::optional<std::uint64_t> byteLimit;
  // A file (or its prefix up to byteLimit) longer than this is refused with
  // EFBIG before anything is read.
  std::uint64_t maxBytes = kDefaultMaxFileBytes;
};

// The file's bytes: min(its size when opened, byteLimit). Bytes appended
// while it is read are not included; a file that shrinks meanwhile gives
// what is there.
base::OsResult<std::string> readFileBytes(const std::filesystem::path& path,
                                          const FileReadLimits& limits = {});

// What identifies one state of a file: its size, its modification time
// (seconds since 2001-01-01 00:00:00 UTC) and its inode number, taken with
// fstat from a descriptor opened as readFileBytes opens it (so a symbolic
// link or anything but a regular file has none).
struct FileFingerprint {
  std::uint64_t size = 0;
  double modificationTime = 0;
  std::optional<std::uint64_t> fileId;
  bool operator==(const FileFingerprint&) const = default;
};

base::OsResult<FileFingerprint> fingerprintFile(const std::filesystem::path& path);

// The bytes as readFileBytes reads them, and the fingerprint of the very
// descriptor they were read from, taken when it was opened.
struct FingerprintedBytes {
  std::string bytes;
  FileFingerprint fingerprint;
};
base::OsResult<FingerprintedBytes> readFileBytesFingerprinted(const std::filesystem::path& path,
                                                              const FileReadLimits& limits = {});

}  // namespace formats
