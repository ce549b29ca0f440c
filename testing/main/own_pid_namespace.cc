// setUpTestProcess for test binaries labelled `desktop` or `browser`: the
// rest of the test program runs in a PID namespace of its own, with a /proc
// of that namespace, so that the test, the recorder it starts and every
// program they start see only the processes of this test (and no other test
// sees them).
//
// The calling process becomes a waiter outside the namespace; it never
// returns, but exits as the tests do. Inside, a small init (PID 1) reaps
// the orphans the test leaves (a browser's helpers, a bus's services) and
// ends with the tests; every process still in the namespace is then killed
// by the kernel. The tests themselves run in PID 2.
//
// Without the right to create the namespace (no CAP_SYS_ADMIN and no user
// namespaces), a single test stands in for all of the binary's and is
// skipped with the reason. A listing of the tests (--gtest_list_tests, at
// build time) needs no namespace and gets none.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "test_home.h"
#include "test_process.h"

namespace qmtest {
namespace {

// Exit codes above this one carry the signal that ended the tests.
constexpr int kSignalBase = 128;

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

bool refusal(int error) { return error == EPERM || error == EACCES || error == ENOSPC || error == EUSERS; }

[[noreturn]] void abortWith(const std::string& what) {
  std::fprintf(stderr, "own PID namespace: %s\n", what.c_str());
  std::abort();
}

bool writeFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Maps this user (and group) to itself in a user namespace just created.
bool mapOwnUser(uid_t uid, gid_t gid) {
  return writeFile("/proc/self/setgroups", "deny") &&
         writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
         writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

// New PID and mount namespaces for the children of this process; with
// CAP_SYS_ADMIN directly, else inside a user namespace of this user's own.
// The reason when refused; aborts on any other failure.
std::optional<std::string> unshareNamespaces() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  constexpr int kFlags = CLONE_NEWPID | CLONE_NEWNS;
  if (::unshare(kFlags) != 0) {
    if (!refusal(errno)) abortWith(errnoText("unshare"));
    if (::unshare(kFlags | CLONE_NEWUSER) != 0) {
      if (!refusal(errno)) abortWith(errnoText("unshare with a user namespace"));
      return errnoText("a PID namespace is refused (unshare)");
    }
    if (!mapOwnUser(uid, gid)) return errnoText("a user namespace's mapping is refused");
  }
  // Mounts made from here on stay in this namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return errnoText("the mounts cannot be made private");
  }
  return std::nullopt;
}

// Exits as `status` says the tests ended: with their code, or by their signal.
[[noreturn]] void exitAs(int status) {
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalBase + WTERMSIG(status);
  if (code > kSignalBase && code < kSignalBase + NSIG) {
    const int signal = code - kSignalBase;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
  std::_Exit(code);
}

pid_t waitFor(pid_t pid, int* status) {
  pid_t reaped;
  while ((reaped = ::waitpid(pid, status, 0)) < 0 && errno == EINTR) {
  }
  return reaped;
}

// PID 1: reaps every process that ends in the namespace until the tests
// end, then ends as they did (taking the rest of the namespace with it).
[[noreturn]] void runInit(pid_t tests) {
  while (true) {
    int status = 0;
    const pid_t reaped = waitFor(-1, &status);
    if (reaped < 0) abortWith(errnoText("waitpid in the namespace's init"));
    if (reaped == tests) {
      std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : kSignalBase + WTERMSIG(status));
    }
  }
}

// Moves the tests into the namespace: returns in PID 2 (nullopt), or with
// the reason it was refused; the caller's process otherwise never returns.
std::optional<std::string> enterOwnPidNamespace() {
  if (auto refused = unshareNamespaces()) return refused;

  // The init tells the waiter why it could not set up; silence (the end of
  // the pipe) means the tests run.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) abortWith(errnoText("pipe2"));
  const pid_t init = ::fork();
  if (init < 0) abortWith(errnoText("fork of the namespace's init"));
  if (init == 0) {
    ::close(report[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
      const std::string reason = errnoText("a /proc of the namespace's own is refused (mount)");
      (void)!::write(report[1], reason.data(), reason.size());
      std::_Exit(1);
    }
    const pid_t tests = ::fork();
    if (tests < 0) abortWith(errnoText("fork of the tests"));
    ::close(report[1]);
    if (tests == 0) return std::nullopt;
    runInit(tests);
  }

  ::close(report[1]);
  std::string reason;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(report[0], buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) abortWith(errnoText("read of the namespace's report"));
    reason.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  int status = 0;
  if (waitFor(init, &status) < 0) abortWith(errnoText("waitpid of the namespace's init"));
  if (!reason.empty()) return reason;
  exitAs(status);
}

// Stands in for every test of the binary when the namespace is refused.
class Refused : public ::testing::Test {
 public:
  explicit Refused(std::string reason) : reason_(std::move(reason)) {}
  void TestBody() override { GTEST_SKIP() << "this test runs in a PID namespace of its own: " << reason_; }

 private:
  std::string reason_;
};

}  // namespace

void setUpTestProcess() {
  useTestHome();
  if (GTEST_FLAG_GET(list_tests)) return;
  if (auto refused = enterOwnPidNamespace()) {
    ::testing::RegisterTest("OwnPidNamespace", "Refused", nullptr, nullptr, __FILE__, __LINE__,
                            [reason = *refused]() -> ::testing::Test* { return new Refused(reason); });
    GTEST_FLAG_SET(filter, "OwnPidNamespace.Refused");
  }
}

}  // namespace qmtest
