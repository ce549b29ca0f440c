#pragma once
// DetectorStrand: the one serial queue on which a detector or an in-meeting
// recorder keeps its state. Whatever touches that state runs through it:
// call() runs the work inline when the caller is already on the strand and
// otherwise synchronously on it (the caller waits; a thrown exception
// reaches the caller), post() queues it without waiting.
//
// The host's commands, poll passes, process-watcher reports and core
// callbacks of one owner therefore never overlap, and a check followed by a
// change is never split by another thread.
//
// Never call() a strand from a queue that the strand's own work waits on
// (the owner's work may call() other owners' strands, never back).
// Thread-safe.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/executor.h"

namespace plenum {

class DetectorStrand {
 public:
  explicit DetectorStrand(std::shared_ptr<base::Executor> queue) : queue_(std::move(queue)) {}

  const std::shared_ptr<base::Executor>& queue() const { return queue_; }
  bool isCurrent() const { return queue_->isCurrent(); }

  template <class Work>
  auto call(Work&& work) const -> std::invoke_result_t<Work&> {
    using Result = std::invoke_result_t<Work&>;
    if (queue_->isCurrent()) return work();
    if constexpr (std::is_void_v<Result>) {
      queue_->sync([&] { work(); });
    } else {
      std::optional<Result> result;
      queue_->sync([&] { result.emplace(work()); });
      return std::move(*result);
    }
  }

  void post(base::Task task) const { queue_->async(std::move(task)); }

 private:
  std::shared_ptr<base::Executor> queue_;
};

}  // namespace plenum
