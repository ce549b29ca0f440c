#pragma once
// ProcProcesses: Processes from /proc. A process's application is the file
// name of its executable (/proc/<pid>/exe, else its argv[0]); its start time
// comes from /proc/<pid>/stat and the boot time. One table of the processes
// serves running() and the observers: a refresh lists /proc's pids and reads
// only the pids it has not seen (and, for two seconds after their start,
// their executable again, as they may exec), so its cost hardly grows with
// the processes that run. Exits are watched with pidfd_open (one watcher
// thread polls every watched process's descriptor); launches, and exits
// where pidfds are unsupported, are found by a refresh once a second while
// someone observes. Thread-safe.

#include <filesystem>
#include <memory>

#include "platform/processes.h"

namespace platform::native {

class ProcProcesses final : public Processes {
 public:
  explicit ProcProcesses(std::filesystem::path proc = "/proc");
  ~ProcProcesses() override;

  std::vector<ProcessInfo> running() override;
  std::optional<ProcessInfo> process(int pid) override;
  Subscription observe(std::function<void(const ProcessEvent& event)> handler) override;
  Subscription watchExit(int pid, std::function<void()> onExit) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// Reads one process from a /proc folder; none when it is gone or unreadable.
std::optional<ProcessInfo> readProcess(const std::filesystem::path& proc, int pid);

}  // namespace platform::native
