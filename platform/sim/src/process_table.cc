#include "platform/sim/process_table.h"

#include <algorithm>

namespace platform::sim {

ProcessTable::~ProcessTable() = default;

void ProcessTable::launch(ProcessInfo process) {
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(processes_.begin(), processes_.end(), [&](const auto& p) { return p.pid == process.pid; });
    if (it == processes_.end()) {
      processes_.push_back(process);
    } else {
      *it = process;
    }
  }
  observers_->notify(ProcessEvent{ProcessEvent::Kind::launched, std::move(process)});
}

void ProcessTable::exit(int pid) {
  std::optional<ProcessInfo> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(processes_.begin(), processes_.end(), [&](const auto& p) { return p.pid == pid; });
    if (it == processes_.end()) return;
    gone = *it;
    processes_.erase(it);
  }
  std::vector<std::shared_ptr<std::function<void()>>> fired;
  {
    std::lock_guard lock(watches_->mutex);
    auto [first, last] = watches_->byPid.equal_range(pid);
    for (auto it = first; it != last; ++it) fired.push_back(it->second.second);
    watches_->byPid.erase(first, last);
  }
  observers_->notify(ProcessEvent{ProcessEvent::Kind::exited, *gone});
  for (const auto& onExit : fired) (*onExit)();
}

int ProcessTable::exitWatches() const {
  std::lock_guard lock(watches_->mutex);
  return static_cast<int>(watches_->byPid.size());
}

std::vector<ProcessInfo> ProcessTable::running() {
  std::lock_guard lock(mutex_);
  return processes_;
}

std::optional<ProcessInfo> ProcessTable::process(int pid) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(processes_.begin(), processes_.end(), [&](const auto& p) { return p.pid == pid; });
  if (it == processes_.end()) return std::nullopt;
  return *it;
}

Subscription ProcessTable::observe(std::function<void(const ProcessEvent& event)> handler) {
  return observers_->add(std::move(handler));
}

Subscription ProcessTable::watchExit(int pid, std::function<void()> onExit) {
  if (!process(pid)) {
    onExit();
    return Subscription();
  }
  std::lock_guard lock(watches_->mutex);
  const std::uint64_t id = watches_->next++;
  watches_->byPid.emplace(pid, std::make_pair(id, std::make_shared<std::function<void()>>(std::move(onExit))));
  return Subscription([weak = std::weak_ptr<Watches>(watches_), pid, id] {
    auto watches = weak.lock();
    if (!watches) return;
    std::lock_guard lock(watches->mutex);
    auto [first, last] = watches->byPid.equal_range(pid);
    for (auto it = first; it != last; ++it) {
      if (it->second.first == id) {
        watches->byPid.erase(it);
        return;
      }
    }
  });
}

}  // namespace platform::sim
