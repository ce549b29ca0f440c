#pragma once
// BoundedHandoff: hands work from a capture thread to a serial queue, in
// order, with at most `limit` items waiting; what comes beyond is refused
// (the caller drops it), so a consumer that falls behind cannot make the
// capture path grow without bound. Thread-safe.

#include <atomic>
#include <cstddef>
#include <memory>

#include "base/executor.h"

namespace plenum {

class BoundedHandoff {
 public:
  BoundedHandoff(std::shared_ptr<base::Executor> queue, std::size_t limit)
      : queue_(std::move(queue)), limit_(limit), pending_(std::make_shared<std::atomic<std::size_t>>(0)) {}

  // Posts the task; false (and the task is not run) when `limit` tasks are
  // waiting already.
  bool post(base::Task task) {
    if (pending_->fetch_add(1, std::memory_order_acq_rel) >= limit_) {
      pending_->fetch_sub(1, std::memory_order_acq_rel);
      return false;
    }
    queue_->async([pending = pending_, task = std::move(task)] {
      pending->fetch_sub(1, std::memory_order_acq_rel);
      task();
    });
    return true;
  }

  const std::shared_ptr<base::Executor>& queue() const { return queue_; }

 private:
  const std::shared_ptr<base::Executor> queue_;
  const std::size_t limit_;
  const std::shared_ptr<std::atomic<std::size_t>> pending_;
};

// Runs the task on the queue and waits for it, or at once when already on
// the queue (where waiting would deadlock).
inline void runOnQueue(base::Executor& queue, const base::Task& task) {
  if (queue.isCurrent() || !queue.sync(task)) task();
}

}  // namespace plenum
