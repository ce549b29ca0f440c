#include "base/fd_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace base {

OsResult<Pipe> makePipe(int lowestFd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return failure(OsError::fromErrno(errno, "pipe"));
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (UniqueFd* end : {&pipe.read, &pipe.write}) {
    if (end->get() >= lowestFd) continue;
    int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, lowestFd);
    if (moved < 0) return failure(OsError::fromErrno(errno, "fcntl"));
    end->reset(moved);
  }
  return pipe;
}

OsStatus writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return failure(OsError::fromErrno(written < 0 ? errno : EIO, "write"));
    data.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

OsStatus writeAllWithoutSigpipe(int fd, std::string_view data) {
  // SIGPIPE from a write to a pipe goes to the writing thread: hold it
  // blocked during the write and take back one that the write raised.
  sigset_t pipeSignal;
  sigset_t previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  sigset_t pendingBefore;
  sigpending(&pendingBefore);
  const bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;

  OsStatus result = writeAll(fd, data);

  if (!result && result.error().errorNumber == EPIPE && !wasPending) {
    const timespec noWait{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

}  // namespace base
