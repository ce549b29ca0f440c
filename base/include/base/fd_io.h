#pragma once
// Plain descriptor I/O shared by the code that talks to other processes:
// close-on-exec pipes and whole-buffer writes.

#include <string_view>

#include "base/os_error.h"
#include "base/unique_fd.h"

namespace base {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// A close-on-exec pipe whose two ends are numbered `lowestFd` or higher, so
// that they never land on a descriptor the process means for something else
// (by default standard input, output and error, even when those are closed).
OsResult<Pipe> makePipe(int lowestFd = 3);

// Writes all of `data`, retrying short writes and EINTR; a write that makes
// no progress fails with EIO. On failure part of the data may have been
// written. A write to a pipe whose reader is gone raises SIGPIPE as usual.
OsStatus writeAll(int fd, std::string_view data);

// Like writeAll, but a broken pipe only fails with EPIPE: the SIGPIPE it
// raises is taken back before returning, so it reaches neither this thread
// nor the process. For writers to a peer that may have gone, in a process
// that keeps SIGPIPE's default action.
OsStatus writeAllWithoutSigpipe(int fd, std::string_view data);

}  // namespace base
