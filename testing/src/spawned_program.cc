#include "testing/spawned_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

#include "base/spawn.h"
#include "base/unique_fd.h"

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

SpawnedProgram::~SpawnedProgram() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace qmtest
