#pragma once
// ManualScheduler: virtual time for tests. It is an Executor and a Clock; time
// stands still until the test advances it, and tasks run on the thread that
// calls advance()/runUntilIdle(), in order of due time, then of posting.
// Posting from other threads is allowed.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "base/clock.h"
#include "base/executor.h"

namespace base {

class ManualScheduler final : public Executor, public Clock {
 public:
  // Virtual wall-clock time starts at `start` (by default 2026-01-01 00:00 UTC).
  explicit ManualScheduler(SystemTime start = defaultStart());
  ~ManualScheduler() override;

  static SystemTime defaultStart();

  // Executor: tasks of the scheduler itself.
  void async(Task task) override;
  TaskHandle asyncAfter(Duration delay, Task task) override;
  bool isCurrent() const override;
  // Runs the task at once on the calling thread, as this executor.
  bool sync(Task task) override;

  // Clock.
  SystemTime now() const override;
  MonotonicTime monotonicNow() const override;

  // A named queue on the same timeline, with its own isCurrent(); lets code
  // that owns several queues run under one virtual time.
  std::shared_ptr<Executor> makeQueue(std::string name);

  // Runs every task that is due now, including tasks they post for now.
  // Returns how many ran.
  std::size_t runUntilIdle();
  // Moves time forward by `delta`, running each task when its time comes.
  std::size_t advance(Duration delta);
  // Moves time forward to the next delayed task and runs what is due then.
  // Returns false when nothing is scheduled.
  bool advanceToNext();
  // Runs due tasks, waiting in real time for other threads to post, until
  // `done` holds or `realTimeout` passes. Does not move virtual time.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds realTimeout = std::chrono::seconds(10));

  std::size_t pendingCount() const;
  Duration elapsed() const;

 private:
  struct Entry {
    const Executor* owner;
    Task task;
    TaskHandle handle;
  };
  using Key = std::tuple<Duration, std::uint64_t>;

  void post(const Executor* owner, Duration at, Task task, TaskHandle handle);
  bool runOneDue();
  void runEntry(Entry& entry);

  class Queue;
  const SystemTime start_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  Duration now_{};
  std::uint64_t sequence_ = 0;
  std::map<Key, Entry> tasks_;
};

}  // namespace base
