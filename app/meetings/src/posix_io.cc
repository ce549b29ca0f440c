#include "posix_io.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/fd_io.h"

namespace quill::posix {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* runThread(void* argument) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  pthread_setname_np(pthread_self(), start->name.c_str());
  start->body();
  return nullptr;
}

}  // namespace

int startDetachedThread(const std::string& name, std::size_t stackSize, std::function<void()> body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stackSize > 0) pthread_attr_setstacksize(&attributes, stackSize);
  auto* argument = new ThreadStart{name.substr(0, 15), std::move(body)};
  pthread_t thread;
  int rc = pthread_create(&thread, &attributes, runThread, argument);
  pthread_attr_destroy(&attributes);
  if (rc != 0) delete argument;
  return rc;
}

base::OsStatus writeLineWithoutWaiting(int fd, std::string_view line) {
  // A pipe takes a write of up to PIPE_BUF bytes whole or not at all.
  if (line.size() > PIPE_BUF) return base::failure(base::OsError::fromErrno(EMSGSIZE, "write"));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return base::failure(base::OsError::fromErrno(errno, "fcntl"));
  if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return base::failure(base::OsError::fromErrno(errno, "fcntl"));
  base::OsStatus written = base::writeAllWithoutSigpipe(fd, line);
  ::fcntl(fd, F_SETFL, flags);
  return written;
}

}  // namespace quill::posix
