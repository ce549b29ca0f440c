#pragma once
// Processes: the processes of this user that run on the machine, their
// launches and exits. On Linux this reads /proc and watches exits with
// pidfd_open. Thread-safe.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/subscription.h"

namespace platform {

struct ProcessInfo {
  int pid = 0;
  int parentPid = 0;
  // The application the process belongs to: on Linux the file name of its
  // executable (as /proc/<pid>/exe names it).
  std::string applicationId;
  // The program's name as it was started (argv[0] without its folder).
  std::string name;
  // The executable's path.
  std::string executable;
  // When it started; none when unknown.
  std::optional<std::chrono::system_clock::time_point> startTime;
  bool operator==(const ProcessInfo&) const = default;
};

struct ProcessEvent {
  enum class Kind { launched, exited };
  Kind kind = Kind::launched;
  ProcessInfo process;
};

class Processes {
 public:
  virtual ~Processes() = default;

  // Every process that can be read.
  virtual std::vector<ProcessInfo> running() = 0;
  // One process; none when it is not running (or cannot be read).
  virtual std::optional<ProcessInfo> process(int pid) = 0;
  // How long process `pid` has run, on one clock that changes of the wall
  // clock do not move (to the kernel's tick, where the backend can tell);
  // none when it is not running or this cannot be told.
  virtual std::optional<std::chrono::nanoseconds> runningFor(int /*pid*/) { return std::nullopt; }

  // Tells about launches and exits, in the order they were seen, on the
  // backend's thread. Launches are noticed within about a second.
  virtual Subscription observe(std::function<void(const ProcessEvent& event)> handler) = 0;
  // Calls `onExit` once, on the backend's thread, when the process ends; at
  // once (on that thread) when it is not running. Ending the subscription
  // first means no call.
  virtual Subscription watchExit(int pid, std::function<void()> onExit) = 0;
};

}  // namespace platform
