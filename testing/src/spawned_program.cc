#include "testing/spawned_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/spawn.h"
#include "base/unique_fd.h"
#include "testing/wait_until.h"

namespace qmtest {

SpawnedProgram::SpawnedProgram(const DesktopSession& session, std::string program, std::vector<std::string> arguments,
                               const std::map<std::string, std::string>& environment,
                               const std::filesystem::path& outputFile) {
  std::vector<std::string> variables = session.childEnvironment();
  for (const auto& [name, value] : environment) {
    std::erase_if(variables, [&](const std::string& entry) { return entry.rfind(name + "=", 0) == 0; });
    variables.push_back(name + "=" + value);
  }
  base::SpawnSpec spec{std::move(program), std::move(arguments), std::move(variables)};
  spec.descriptors = {{0, base::SpawnSpec::kDevNull}, {1, 1}, {2, 2}};
  base::UniqueFd output;
  if (!outputFile.empty()) {
    output = base::UniqueFd(::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (output.isValid()) spec.descriptors = {{0, base::SpawnSpec::kDevNull}, {1, output.get()}, {2, output.get()}};
  }
  auto pid = base::spawnProcess(spec);
  if (pid) pid_ = *pid;
}

std::optional<int> SpawnedProgram::waitForExit(std::chrono::milliseconds limit) {
  if (pid_ <= 0 || exitStatus_) return exitStatus_;
  waitUntil(limit, [&] {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) exitStatus_ = status;
    return exitStatus_.has_value();
  }, std::chrono::milliseconds(50));
  return exitStatus_;
}

SpawnedProgram::~SpawnedProgram() {
  // Reaped already: its pid may belong to another process by now.
  if (pid_ <= 0 || exitStatus_) return;
  // A program may ask before it ends (an editor with unsaved work shows a
  // dialog nobody answers): it gets the step's bound, then ends unasked.
  base::UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
  while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      return;
    }
    if (exited.isValid()) {
      pollfd end{exited.get(), POLLIN, 0};
      ::poll(&end, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

}  // namespace qmtest
