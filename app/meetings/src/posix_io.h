#pragma once
// Small POSIX helpers of the recorder launcher: finding an executable file
// and detached threads with a name and a stack size.

#include <cstddef>
#include <functional>
#include <string>

namespace quill::posix {

// A regular file that this process may execute.
bool isExecutableFile(const std::string& path);

// Starts a detached thread named `name` (at most 15 characters are kept) with
// the given stack size (0: the default). Returns errno (0 on success).
int startDetachedThread(const std::string& name, std::size_t stackSize, std::function<void()> body);

}  // namespace quill::posix
