#include "base/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/clock.h"

extern char** environ;

namespace base {
namespace {

using std::chrono::milliseconds;

// A descriptor closed when the scope ends.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Makes a close-on-exec pipe whose ends are not 0, 1 or 2, so that the dup2
// onto the child's standard descriptors always makes a copy without the flag.
OsStatus makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return failure(OsError::fromErrno(errno, "pipe"));
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  for (Fd* end : {&readEnd, &writeEnd}) {
    if (end->get() > 2) continue;
    int moved = fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return failure(OsError::fromErrno(errno, "fcntl"));
    end->reset(moved);
  }
  return {};
}

std::vector<std::string> buildEnvironment(const ChildProcessSpec& spec) {
  std::vector<std::string> env;
  if (spec.inheritEnvironment) {
    for (char** entry = environ; entry && *entry; ++entry) {
      std::string_view text(*entry);
      std::string key(text.substr(0, text.find('=')));
      if (!spec.environment.count(key)) env.emplace_back(text);
    }
  }
  for (const auto& [key, value] : spec.environment) env.push_back(key + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& text : strings) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

OsStatus validate(const ChildProcessSpec& spec) {
  if (spec.program.empty() || spec.program[0] != '/') {
    return failure(OsError::refused(EINVAL, spec.program, "is not an absolute program path"));
  }
  for (const auto& [key, value] : spec.environment) {
    if (key.empty() || key.find('=') != std::string::npos) {
      return failure(OsError::refused(EINVAL, spec.program, "environment name \"" + key + "\" is invalid"));
    }
  }
  return {};
}

// posix_spawn with standard input from /dev/null, the two pipes as standard
// output and error, every other descriptor closed, and a clean signal state.
OsResult<pid_t> spawn(const ChildProcessSpec& spec, int outFd, int errFd) {
  std::vector<std::string> argStrings{spec.program};
  argStrings.insert(argStrings.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<std::string> envStrings = buildEnvironment(spec);
  std::vector<char*> argv = pointers(argStrings);
  std::vector<char*> envp = pointers(envStrings);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, spec.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return failure(OsError::fromErrno(rc, "spawn", spec.program));
  return pid;
}

// Reads what is available without blocking; closes the descriptor at end of
// file or on a read error.
void drain(Fd& fd, std::string& sink) {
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

  OsResult<ChildProcessResult> supervise(Fd& out, Fd& err) {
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
  Fd pidFd_;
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
  Fd outRead, outWrite, errRead, errWrite;
  if (auto made = makePipe(outRead, outWrite); !made) return failure(made.error());
  if (auto made = makePipe(errRead, errWrite); !made) return failure(made.error());

  auto pid = spawn(spec, outWrite.get(), errWrite.get());
  if (!pid) return failure(pid.error());
  // Only the child holds the write ends now, so end of file means it closed them.
  outWrite.reset();
  errWrite.reset();
  for (const Fd* end : {&outRead, &errRead}) fcntl(end->get(), F_SETFL, O_NONBLOCK);

  Supervisor supervisor(spec, *pid);
  return supervisor.supervise(outRead, errRead);
}

}  // namespace base
