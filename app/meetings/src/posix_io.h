#pragma once
// Small POSIX helpers of the recorder launcher: an owned descriptor, pipes
// whose ends stay clear of the child's descriptors 0 to 3, a whole-buffer
// write that fails with EPIPE instead of raising SIGPIPE, and detached
// threads with a name and a stack size.

#include <functional>
#include <string>
#include <string_view>

namespace quill::posix {

// Owns one descriptor and closes it when destroyed. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// A close-on-exec pipe whose ends are numbered 4 or higher, so that placing
// them onto descriptors 0 to 3 of a child always copies them. Returns errno
// (0 on success).
int makePipe(Pipe& pipe);

// Writes all of `data`, retrying partial and interrupted writes. A broken
// pipe fails with EPIPE; the SIGPIPE it raises is kept from the process.
// Returns errno of the failure, 0 when everything was written.
int writeAll(int fd, std::string_view data);

// A regular file that this process may execute.
bool isExecutableFile(const std::string& path);

// Starts a detached thread named `name` (at most 15 characters are kept) with
// the given stack size (0: the default). Returns errno (0 on success).
int startDetachedThread(const std::string& name, std::size_t stackSize, std::function<void()> body);

}  // namespace quill::posix
