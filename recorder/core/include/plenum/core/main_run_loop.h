#pragma once
// MainRunLoop: the recorder's main thread. run() executes posted tasks on the
// calling thread, in order, until terminate(); delayed tasks wait on the
// shared pool's timers and are then posted here. Thread-safe.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "base/executor.h"

namespace plenum {

class MainRunLoop final : public base::Executor {
 public:
  MainRunLoop();
  ~MainRunLoop() override;

  void async(base::Task task) override;
  base::TaskHandle asyncAfter(base::Duration delay, base::Task task) override;
  bool isCurrent() const override;

  // Runs tasks until terminate(); returns its status.
  int run();
  // Ends run() after the task it is running (callable from any thread).
  void terminate(int status);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<base::Task> tasks_;
  std::optional<int> status_;
};

}  // namespace plenum
