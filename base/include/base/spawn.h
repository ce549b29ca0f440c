#pragma once
// spawnProcess: the one way this code base starts a child process. An
// absolute program path and an argument vector (never a shell, no PATH
// search), an explicit environment, exactly the descriptors asked for and a
// clean signal state. Waiting for the child is the caller's business
// (ChildProcess does all of it for tools that run to their end).

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/os_error.h"

namespace base {

struct SpawnSpec {
  // In `descriptors`: the child gets /dev/null there (read-only as standard
  // input, read-write elsewhere).
  static constexpr int kDevNull = -1;

  // Absolute path of the program, also its argv[0].
  std::string program;
  // Arguments after argv[0].
  std::vector<std::string> arguments;
  // The child's whole environment, as "NAME=value" entries.
  std::vector<std::string> environment;
  // Child descriptor → the descriptor of ours copied there, or kDevNull.
  // Every descriptor not named here is closed in the child, close-on-exec or
  // not. Ours may carry any number, the child's own numbers included.
  std::map<int, int> descriptors;
  // The child's working directory; ours when empty.
  std::filesystem::path workingDirectory;
  // The child leads a new process group, so that kill(-pid, ...) reaches the
  // processes it starts.
  bool newProcessGroup = false;
};

// Starts the child with an empty signal mask and every signal at its default
// action, and returns its pid; the caller must reap it. Fails with EINVAL
// for a relative program path or a negative descriptor number, else with the
// errno of the start (ENOENT, EACCES, EBADF for a descriptor of ours that is
// not open, ...); nothing is left running then. Thread-safe.
OsResult<pid_t> spawnProcess(const SpawnSpec& spec);

}  // namespace base
