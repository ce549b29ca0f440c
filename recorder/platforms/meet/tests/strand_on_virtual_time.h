#pragma once
// A detector's strand on a real thread whose delays follow virtual time:
// its tasks run one at a time on a SerialQueue, so that a test sees the
// strand's real races, while a delayed task (the poll loop's tick, a read's
// time limit) waits on the scheduler and goes to the queue when the test
// moves the clock there. Between two steps of a test nothing of the
// detector's own starts by the wall clock.

#include <memory>
#include <utility>

#include "base/executor.h"
#include "base/manual_scheduler.h"
#include "base/serial_queue.h"

namespace plenum::test {

class StrandOnVirtualTime final : public base::Executor {
 public:
  StrandOnVirtualTime(std::shared_ptr<base::SerialQueue> queue, base::ManualScheduler& scheduler)
      : queue_(std::move(queue)), scheduler_(scheduler) {}

  void async(base::Task task) override { queue_->async(std::move(task)); }
  base::TaskHandle asyncAfter(base::Duration delay, base::Task task) override {
    auto timer = std::make_shared<base::TaskHandle>();
    auto handle = base::TaskHandle::make([timer] { timer->cancel(); });
    *timer = scheduler_.asyncAfter(delay, [queue = std::weak_ptr(queue_), handle, task = std::move(task)] {
      if (auto live = queue.lock()) {
        live->async([handle, task] {
          if (handle.claim()) task();
        });
      }
    });
    return handle;
  }
  bool isCurrent() const override { return queue_->isCurrent(); }
  bool sync(base::Task task) override { return queue_->sync(std::move(task)); }

 private:
  const std::shared_ptr<base::SerialQueue> queue_;
  base::ManualScheduler& scheduler_;
};

}  // namespace plenum::test
