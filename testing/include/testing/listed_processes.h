#pragma once
// ListedProcesses: the process list of a desktop test, holding only the
// programs the test started (by pid and name), for code under test that
// looks processes up. No launches or exits are reported.

#include <optional>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace qmtest {

class ListedProcesses final : public platform::Processes {
 public:
  void add(int pid, std::string name) { processes_.push_back({.pid = pid, .applicationId = name, .name = name}); }
  std::vector<platform::ProcessInfo> running() override { return processes_; }
  std::optional<platform::ProcessInfo> process(int pid) override {
    for (const auto& p : processes_) {
      if (p.pid == pid) return p;
    }
    return std::nullopt;
  }
  platform::Subscription observe(std::function<void(const platform::ProcessEvent&)>) override { return {}; }
  platform::Subscription watchExit(int, std::function<void()>) override { return {}; }

 private:
  std::vector<platform::ProcessInfo> processes_;
};

}  // namespace qmtest
