#pragma once
// ThreadPool and SerialQueue: the real executors. A SerialQueue is an asio
// strand on a shared pool: its tasks run one at a time, in order, on any pool
// thread. asio stays inside the .cc files.

#include <memory>
#include <string>
#include <vector>

#include "base/executor.h"
#include "base/task_activity.h"

namespace base {

// A fixed set of worker threads. As an Executor it runs tasks concurrently.
// Thread-safe.
class ThreadPool final : public Executor {
 public:
  explicit ThreadPool(std::size_t threads);
  ~ThreadPool() override;  // stops and joins the workers
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The process-wide pool (between 2 and 8 threads), created on first use.
  static ThreadPool& shared();

  void async(Task task) override;
  TaskHandle asyncAfter(Duration delay, Task task) override;
  bool isCurrent() const override;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Runs tasks one at a time in the order they were posted. Thread-safe.
class SerialQueue final : public Executor {
 public:
  explicit SerialQueue(std::string name, ThreadPool& pool = ThreadPool::shared());
  ~SerialQueue() override;  // shutdown()
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& name() const;

  void async(Task task) override;
  TaskHandle asyncAfter(Duration delay, Task task) override;
  bool isCurrent() const override;
  // Runs the task on the calling thread when the queue has nothing posted,
  // running or pending (tasks posted meanwhile wait for it, in order): no
  // wake-up of a pool thread and back. Otherwise as Executor::sync.
  bool sync(Task task) override;

  // Which task runs on the queue now and on which thread (posted and
  // in-place tasks alike). The activity lives while the queue's last tasks do.
  std::shared_ptr<const TaskActivity> activity() const;

  // Refuses new work, cancels delayed tasks, lets tasks already posted run,
  // and waits for them, unless called on this queue (from one of its tasks,
  // or while a task's closure is destroyed there): it cannot wait there, so
  // they finish after it returns.
  void shutdown();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Collects the serial queues made on the calling thread while it lives, so
// that the queues a component made for itself can be watched once it is made.
// Nested collectors: the innermost one collects. Not thread-safe: one thread.
class SerialQueueCollector {
 public:
  struct Made {
    std::string name;
    std::weak_ptr<const TaskActivity> activity;
  };

  SerialQueueCollector();
  ~SerialQueueCollector();
  SerialQueueCollector(const SerialQueueCollector&) = delete;
  SerialQueueCollector& operator=(const SerialQueueCollector&) = delete;

  // The queues made since the collector was made (or last taken from).
  std::vector<Made> take();

 private:
  friend class SerialQueue;
  SerialQueueCollector* outer_;
  std::vector<Made> made_;
};

}  // namespace base
