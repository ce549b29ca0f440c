#include "test_children.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/spawn.h"
#include "base/unique_fd.h"

namespace qmtest::children {

namespace {

using namespace std::chrono_literals;

constexpr auto kStopGrace = 3s;
constexpr auto kPollStep = 10ms;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

}  // namespace

std::filesystem::path findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty() || dir.front() != '/') continue;
    auto candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  fail(name + " is not installed (scripts/setup installs it)");
}

std::string tailOf(const std::filesystem::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  std::string text = contents.str();
  if (text.size() > limit) text = "..." + text.substr(text.size() - limit);
  return text;
}

Child spawnChild(const std::string& name, std::vector<std::string> argv, std::vector<std::string> environment,
                 const std::filesystem::path& log, int descriptor3, int input) {
  const std::string program = findProgram(argv.front()).string();
  base::UniqueFd output(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!output.isValid()) fail("cannot start " + name + ": " + std::strerror(errno));
  base::SpawnSpec spec{program, {argv.begin() + 1, argv.end()}, std::move(environment)};
  spec.descriptors = {{0, input >= 0 ? input : base::SpawnSpec::kDevNull}, {1, output.get()}, {2, output.get()}};
  if (descriptor3 >= 0) spec.descriptors[3] = descriptor3;
  spec.newProcessGroup = true;
  auto pid = base::spawnProcess(spec);
  if (!pid) fail("cannot start " + name + ": " + std::strerror(pid.error().errorNumber));
  return Child{name, *pid, log};
}

bool waitUntil(const std::function<bool()>& done, SteadyClock::duration limit) {
  auto deadline = SteadyClock::now() + limit;
  while (!done()) {
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
  return true;
}

bool reapIfExited(Child& child, int* status) {
  if (!child.reaped) {
    int s = 0;
    const pid_t r = ::waitpid(child.pid, &s, WNOHANG);
    if (r != child.pid && !(r < 0 && errno == ECHILD)) return false;
    child.reaped = true;
    // ECHILD: something else in this process reaped it; how it ended is lost.
    child.waitStatus = r == child.pid ? s : -1;
  }
  if (status) *status = child.waitStatus;
  return true;
}

std::string describeExit(int status) {
  if (status == -1) return "an unknown status (reaped elsewhere)";
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (!WIFSIGNALED(status)) return "wait status " + std::to_string(status);
  const int signal = WTERMSIG(status);
  const char* name = ::strsignal(signal);
  return "signal " + std::to_string(signal) + " (" + (name ? name : "unknown") + ")" +
         (WCOREDUMP(status) ? ", core dumped" : "");
}

// Terminates the child's whole process group (the services a bus daemon
// starts live in it too) and reaps the child.
void stopChild(Child& child) {
  // A child reaped earlier may have had its pid reused: leave it alone.
  if (child.pid <= 0 || child.reaped) return;
  ::kill(-child.pid, SIGTERM);
  if (!waitUntil([&] { return reapIfExited(child); }, kStopGrace)) {
    ::kill(-child.pid, SIGKILL);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.reaped = true;
  }
  // Members of the group that outlived their leader.
  ::kill(-child.pid, SIGKILL);
}


}  // namespace qmtest::children
