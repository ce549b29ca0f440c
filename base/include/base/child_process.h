#pragma once
// Runs a tool as a child process, safely: an absolute program path and an
// argument vector (never a shell), standard input from /dev/null, no other
// descriptor of ours inherited, standard output and error drained together
// while it runs, and a time-out that terminates (SIGTERM, then SIGKILL after a
// grace period) and reaps the child by its pid.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/os_error.h"

namespace base {

struct ChildProcessSpec {
  // Absolute path of the program; a relative path is refused (EINVAL).
  std::string program;
  // Arguments after the program name; argv[0] is `program`.
  std::vector<std::string> arguments;
  // The child's environment: ours when inheritEnvironment, else empty, with
  // `environment` set on top (a value replaces an inherited one).
  bool inheritEnvironment = true;
  std::map<std::string, std::string> environment;
  // Real time the child may run; none waits for it to exit however long.
  std::optional<std::chrono::milliseconds> timeout;
  // After SIGTERM, how long the child has to exit before SIGKILL.
  std::chrono::milliseconds killGracePeriod{2000};
};

struct ChildProcessResult {
  // Exactly one of exitCode and signal is set.
  std::optional<int> exitCode;
  std::optional<int> signal;
  // True when the time-out ended the child.
  bool timedOut = false;
  std::string standardOutput;
  std::string standardError;

  // Exited by itself with status 0.
  bool succeeded() const { return !timedOut && exitCode == 0; }
  // "exit status 1", "signal 9", "timed out (signal 15)".
  std::string describeStatus() const;
};

class ChildProcess {
 public:
  // Starts the child, drains its outputs, waits for it to exit (or ends it at
  // the time-out) and reaps it. Blocks the calling thread for as long as the
  // child runs: call it on a background queue, never on the main thread.
  // Fails only when the child cannot be started (ENOENT, EACCES, EINVAL ...)
  // or waiting fails; a child that runs and fails is a successful Result
  // whose succeeded() is false. Thread-safe.
  static OsResult<ChildProcessResult> run(const ChildProcessSpec& spec);
};

}  // namespace base
