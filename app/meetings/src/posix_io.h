#pragma once
// Small POSIX helpers of the recorder launcher: finding an executable file
// and detached threads with a name and a stack size.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/os_error.h"

namespace quill::posix {

// A regular file that this process may execute.
bool isExecutableFile(const std::string& path);

// Starts a detached thread named `name` (at most 15 characters are kept) with
// the given stack size (0: the default). Returns errno (0 on success).
int startDetachedThread(const std::string& name, std::size_t stackSize, std::function<void()> body);

// Writes `line` (at most PIPE_BUF bytes) to the pipe `fd` whole, or nothing
// when the pipe has no room for it now (EAGAIN; EMSGSIZE for a longer line).
// Never blocks, and never raises SIGPIPE. The caller alone writes to `fd`
// meanwhile: the descriptor is switched to non-blocking for the write.
base::OsStatus writeLineWithoutWaiting(int fd, std::string_view line);

}  // namespace quill::posix
