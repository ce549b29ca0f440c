#pragma once
// Helper processes of the test environments (DesktopSession,
// PulseAudioServer): started from PATH in their own process group with
// their output in a log file, waited for in bounded real time, and ended
// with their whole group. Internal to qm_testing. Failures throw
// std::runtime_error.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qmtest::children {

using SteadyClock = std::chrono::steady_clock;

struct Child {
  std::string name;
  pid_t pid = -1;
  std::filesystem::path log;
  bool reaped = false;
  int waitStatus = 0;  // once reaped; -1 when reaped by something else
};

// The program's absolute path from PATH; throws when it is not installed.
std::filesystem::path findProgram(const std::string& name);

// The last `limit` bytes of a log file.
std::string tailOf(const std::filesystem::path& file, std::size_t limit = 1500);

// Starts a program (looked up in PATH) in its own process group, with
// standard input from `input` (/dev/null when -1), standard output and error
// appended to its log file and, when given, `descriptor3` as descriptor 3.
// Throws when it cannot be started.
Child spawnChild(const std::string& name, std::vector<std::string> argv, std::vector<std::string> environment,
                 const std::filesystem::path& log, int descriptor3 = -1, int input = -1);

// Polls `done` until it holds or `limit` passes.
bool waitUntil(const std::function<bool()>& done, SteadyClock::duration limit);

// True once the child has exited (it is then reaped, and its wait status
// kept); `status` gets that wait status too.
bool reapIfExited(Child& child, int* status = nullptr);

// How a child ended, from its wait status: "exit status 1", "signal 11
// (Segmentation fault)", with ", core dumped" where the kernel wrote one.
// -1: an unknown status.
std::string describeExit(int status);

// Terminates the child's whole process group and reaps the child.
void stopChild(Child& child);

}  // namespace qmtest::children
