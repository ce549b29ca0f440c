#pragma once
// ProcessTable: the simulated desktop's processes. The test launches and
// ends processes; observers and exit watches are told on the test's thread,
// synchronously.
//
// Part of Desktop (Desktop::processes()), and the Processes service of the
// simulated platform. Thread-safe.

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/processes.h"
#include "platform/sim/observer_list.h"

namespace platform::sim {

class ProcessTable final : public Processes {
 public:
  ProcessTable() = default;
  ~ProcessTable() override;

  // --- The test's side.
  // Adds (or replaces, by pid) a process and tells the observers.
  void launch(ProcessInfo process);
  // Removes a process and tells the observers and its exit watches.
  void exit(int pid);
  // Exit watches in force.
  int exitWatches() const;

  // --- Processes.
  std::vector<ProcessInfo> running() override;
  std::optional<ProcessInfo> process(int pid) override;
  Subscription observe(std::function<void(const ProcessEvent& event)> handler) override;
  Subscription watchExit(int pid, std::function<void()> onExit) override;

 private:
  struct Watches {
    std::mutex mutex;
    std::uint64_t next = 1;
    std::multimap<int, std::pair<std::uint64_t, std::shared_ptr<std::function<void()>>>> byPid;
  };

  mutable std::mutex mutex_;
  std::vector<ProcessInfo> processes_;
  std::shared_ptr<ObserverList<ProcessEvent>> observers_ = std::make_shared<ObserverList<ProcessEvent>>();
  std::shared_ptr<Watches> watches_ = std::make_shared<Watches>();
};

}  // namespace platform::sim
