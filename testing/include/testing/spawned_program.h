#pragma once
// SpawnedProgram: a program that runs alongside a desktop test, started in a
// DesktopSession, until the object goes, which ends it (SIGTERM, and
// SIGKILL when it is still there after kStepLimit) and reaps it. Standard input is /dev/null; its output goes to the test's own, or
// to `outputFile` (appended) when one is given.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/desktop_session.h"

namespace qmtest {

class SpawnedProgram {
 public:
  // Starts `program` (an absolute path) with the session's environment and
  // `environment` set over it. pid() is 0 when it could not be started.
  SpawnedProgram(const DesktopSession& session, std::string program, std::vector<std::string> arguments,
                 const std::map<std::string, std::string>& environment = {},
                 const std::filesystem::path& outputFile = {});
  ~SpawnedProgram();
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Waits up to `limit` for the program to end by itself and reaps it: its
  // wait status, or nothing while it still runs.
  std::optional<int> waitForExit(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = 0;
  std::optional<int> exitStatus_;
};

}  // namespace qmtest
