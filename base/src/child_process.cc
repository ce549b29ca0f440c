#include "base/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/clock.h"
#include "base/environment.h"
#include "base/fd_io.h"
#include "base/spawn.h"
#include "base/unique_fd.h"

namespace base {
namespace {

using std::chrono::milliseconds;

std::vector<std::string> buildEnvironment(const ChildProcessSpec& spec) {
  EnvironmentMap variables = spec.inheritEnvironment ? currentEnvironment() : EnvironmentMap{};
  for (const auto& [key, value] : spec.environment) variables[key] = value;
  return environmentEntries(variables);
}

OsStatus validate(const ChildProcessSpec& spec) {
  for (const auto& [key, value] : spec.environment) {
    if (key.empty() || key.find('=') != std::string::npos) {
      return failure(OsError::refused(EINVAL, spec.program, "environment name \"" + key + "\" is invalid"));
    }
  }
  return {};
}

// Reads what is available without blocking; closes the descriptor at end of
// file or on a read error.
void drain(UniqueFd& fd, std::string& sink) {
  char buffer[65536];
  while (fd.get() >= 0) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      sink.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      fd.reset();
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN) {
      return;
    } else {
      fd.reset();
    }
  }
}

// Tells whether the child has exited, without reaping it.
bool hasExited(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The child's lifetime after the spawn: drain both pipes until it exits,
// ending it at the deadline.
class Supervisor {
 public:
  Supervisor(const ChildProcessSpec& spec, pid_t pid) : spec_(spec), pid_(pid) {
    pidFd_.reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (spec.timeout) deadline_ = Clock::system().monotonicNow() + *spec.timeout;
  }

  OsResult<ChildProcessResult> supervise(UniqueFd& out, UniqueFd& err) {
    for (bool exited = false; !exited;) {
      pollfd fds[3];
      nfds_t count = 0;
      for (int fd : {out.get(), err.get(), pidFd_.get()}) {
        if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
      }
      int rc = poll(fds, count, pollTimeout());
      if (rc < 0 && errno != EINTR) return abandon(OsError::fromErrno(errno, "poll"));
      drain(out, result_.standardOutput);
      drain(err, result_.standardError);
      exited = pidFd_.get() >= 0 ? readable(fds, count, pidFd_.get()) : hasExited(pid_);
      if (!exited) enforceDeadline();
    }
    // The child is gone; take what it left in the pipes. A descendant that
    // still holds them open is not waited for.
    drain(out, result_.standardOutput);
    drain(err, result_.standardError);
    return reap();
  }

 private:
  static bool readable(const pollfd* fds, nfds_t count, int fd) {
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].fd == fd && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) return true;
    }
    return false;
  }

  // Waiting failed: do not leave the child running or unreaped.
  OsResult<ChildProcessResult> abandon(OsError error) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return failure(std::move(error));
  }

  int pollTimeout() const {
    // Without a pidfd the exit is noticed by looking now and then.
    int fallback = pidFd_.get() >= 0 ? -1 : 20;
    if (!deadline_) return fallback;
    auto left = std::chrono::ceil<milliseconds>(*deadline_ - Clock::system().monotonicNow()).count();
    int wait = static_cast<int>(std::max<long long>(0, left));
    return fallback < 0 ? wait : std::min(wait, fallback);
  }

  void enforceDeadline() {
    if (!deadline_ || Clock::system().monotonicNow() < *deadline_) return;
    if (!result_.timedOut) {
      result_.timedOut = true;
      kill(pid_, SIGTERM);
      deadline_ = Clock::system().monotonicNow() + spec_.killGracePeriod;
    } else {
      kill(pid_, SIGKILL);
      deadline_.reset();
    }
  }

  OsResult<ChildProcessResult> reap() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return failure(OsError::fromErrno(errno, "waitpid", spec_.program));
    }
    if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
    return std::move(result_);
  }

  const ChildProcessSpec& spec_;
  pid_t pid_;
  UniqueFd pidFd_;
  std::optional<MonotonicTime> deadline_;
  ChildProcessResult result_;
};

}  // namespace

std::string ChildProcessResult::describeStatus() const {
  std::string text;
  if (exitCode) text = "exit status " + std::to_string(*exitCode);
  if (signal) text = "signal " + std::to_string(*signal);
  return timedOut ? "timed out (" + text + ")" : text;
}

OsResult<ChildProcessResult> ChildProcess::run(const ChildProcessSpec& spec) {
  if (auto valid = validate(spec); !valid) return failure(valid.error());
  auto out = makePipe();
  if (!out) return failure(out.error());
  auto err = makePipe();
  if (!err) return failure(err.error());

  SpawnSpec child{spec.program, spec.arguments, buildEnvironment(spec)};
  child.descriptors = {{0, SpawnSpec::kDevNull}, {1, out->write.get()}, {2, err->write.get()}};
  auto pid = spawnProcess(child);
  if (!pid) return failure(pid.error());
  // Only the child holds the write ends now, so end of file means it closed them.
  out->write.reset();
  err->write.reset();
  for (const UniqueFd* end : {&out->read, &err->read}) fcntl(end->get(), F_SETFL, O_NONBLOCK);

  Supervisor supervisor(spec, *pid);
  return supervisor.supervise(out->read, err->read);
}

}  // namespace base
