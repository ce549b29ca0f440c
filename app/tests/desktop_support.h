#pragma once
// Shared pieces of the application's desktop tests: bounded real-time
// polling (process start-up and a real desktop, not product time), files,
// tools run to their end, and programs that run alongside a test.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/child_process.h"
#include "testing/desktop_session.h"

namespace qmdesktop {

using namespace std::chrono_literals;

// Polls `done` until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline base::ChildProcessResult runTool(std::string program, std::vector<std::string> arguments,
                                        std::map<std::string, std::string> environment = {},
                                        std::chrono::milliseconds timeout = 20s) {
  base::ChildProcessSpec spec;
  spec.program = std::move(program);
  spec.arguments = std::move(arguments);
  spec.environment = std::move(environment);
  spec.timeout = timeout;
  auto result = base::ChildProcess::run(spec);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
  return result.ok() ? result.value() : base::ChildProcessResult{};
}

// A program started in the session that runs until the object goes, which
// ends it (SIGTERM) and reaps it. Its output goes to the test's own.
class SpawnedProgram {
 public:
  SpawnedProgram(const qmtest::DesktopSession& session, std::string program, std::vector<std::string> arguments,
                 const std::map<std::string, std::string>& environment) {
    std::vector<std::string> variables = session.childEnvironment();
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : variables) envp.push_back(entry.data());
    envp.push_back(nullptr);
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
  }
  ~SpawnedProgram() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

}  // namespace qmdesktop
