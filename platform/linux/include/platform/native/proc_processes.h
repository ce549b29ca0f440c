#pragma once
// ProcProcesses: Processes from /proc. A process's application is the file
// name of its executable (/proc/<pid>/exe, else its argv[0]); its start time
// comes from /proc/<pid>/stat and the boot time (whole seconds of the wall
// clock), and how long one has run from the same start in clock ticks
// against CLOCK_BOOTTIME, one clock to the tick. One table of the processes
// serves running() and the observers. A refresh reads only the pids it has
// not seen (and, for two seconds after their start, their executable again,
// as they may exec), and lists /proc only when /proc/loadavg's task counts
// do not tell what changed, so its cost hardly grows with the processes
// that run. On this machine's /proc the table keeps a pidfd for each of its
// processes, all in one epoll set: an ended process is learnt from its
// pidfd, whatever the number of processes. Where pidfds cannot be had (not
// supported, not allowed, or more than half the open files would go to
// them; the soft limit is raised to the hard one at the first table), the
// table says so once in the log and finds the ended processes from the task
// counts and listings instead. Exit watches have pidfds of their own (one
// watcher thread polls them); launches, and exits where pidfds are
// unsupported, are found by a refresh once a second while someone observes.
// Thread-safe.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/processes.h"
#include "platform/system_log.h"

namespace platform::native {

class ProcProcesses final : public Processes {
 public:
  struct Options {
    std::string applicationName;     // the log's subsystem
    std::shared_ptr<SystemLog> log;  // may be null
    std::filesystem::path proc = "/proc";
    // Whether the pids of `proc` are this machine's live processes, which
    // pidfds watch: by default when `proc` is this machine's /proc (a
    // fixture folder may name live processes too).
    std::optional<bool> livePids;
  };

  explicit ProcProcesses(std::filesystem::path proc = "/proc");
  explicit ProcProcesses(Options options);
  ~ProcProcesses() override;

  std::vector<ProcessInfo> running() override;
  std::optional<ProcessInfo> process(int pid) override;
  std::optional<std::chrono::nanoseconds> runningFor(int pid) override;
  Subscription observe(std::function<void(const ProcessEvent& event)> handler) override;
  Subscription watchExit(int pid, std::function<void()> onExit) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// Reads one process from a /proc folder; none when it is gone or unreadable.
std::optional<ProcessInfo> readProcess(const std::filesystem::path& proc, int pid);

// How long process `pid` of a /proc folder has run: its start in clock ticks
// since the boot against CLOCK_BOOTTIME now; none when it is gone or
// unreadable.
std::optional<std::chrono::nanoseconds> runningFor(const std::filesystem::path& proc, int pid);

}  // namespace platform::native
