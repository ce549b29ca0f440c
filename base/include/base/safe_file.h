#pragma once
// Safe file operations: exclusive creation of private files, appending
// without truncating or following links, atomic replacement of documents and
// capped reads of untrusted files. Every failure is an OsError with errno.
//
// All descriptors are opened with O_CLOEXEC.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/os_error.h"
#include "base/unique_fd.h"

namespace base {

// An owned file descriptor with the path it was opened by, for messages.
// Move-only; closes on destruction (a close error there is lost: call close()
// to see it). Not thread-safe.
class File {
 public:
  File() = default;
  File(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

  bool isOpen() const { return fd_.isValid(); }
  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

  // Writes all of `data`, retrying short writes and EINTR. On failure part of
  // the data may have been written.
  OsStatus write(std::string_view data);
  OsStatus write(const void* data, size_t size);

  // Reads up to `size` bytes at the current position; 0 at end of file.
  OsResult<size_t> read(void* buffer, size_t size);
  // Reads up to `size` bytes at `offset` without moving the position.
  OsResult<size_t> readAt(void* buffer, size_t size, uint64_t offset);

  OsResult<uint64_t> size() const;
  // fsync(): the data is on storage when it returns successfully.
  OsStatus sync();
  // Closes and reports the error of close() (a late ENOSPC or EIO shows here).
  OsStatus close();
  // Gives up ownership of the descriptor without closing it.
  int release();

 private:
  UniqueFd fd_;
  std::filesystem::path path_;
};

// Creates a new file for writing with O_CREAT|O_EXCL|O_NOFOLLOW, mode `mode`
// (default 0600). Fails with EEXIST when anything of that name exists,
// including a symbolic link (dangling or not).
OsResult<File> createExclusive(const std::filesystem::path& path, mode_t mode = 0600);

// Like createExclusive, but first removes whatever file or symbolic link
// already has that name (the link itself, never its target), for files that
// each run writes afresh. A folder of that name is not removed (EISDIR).
OsResult<File> createFresh(const std::filesystem::path& path, mode_t mode = 0600);

// Opens for appending: creates the file with mode 0600 when it is missing,
// never truncates, never follows a symbolic link (ELOOP), and accepts only a
// regular file.
OsResult<File> openForAppend(const std::filesystem::path& path);

// Replaces `target` with `contents` atomically: writes a temporary sibling
// created exclusively, fsyncs it, renames it over the target and fsyncs the
// folder. Readers see either the old or the new contents, never a mix; on
// failure the old file is untouched and the temporary file removed.
OsStatus replaceAtomically(const std::filesystem::path& target, std::string_view contents,
                           mode_t mode = 0600);

// Opens a file of another application (or any untrusted file) read-only with
// O_NOFOLLOW|O_NONBLOCK and accepts only a regular file (EINVAL otherwise).
OsResult<File> openUntrusted(const std::filesystem::path& path);

// Reads a whole untrusted file opened as openUntrusted does. A file larger
// than `maxBytes` is refused with EFBIG, nothing is read.
OsResult<std::string> readUntrusted(const std::filesystem::path& path, uint64_t maxBytes);

}  // namespace base
