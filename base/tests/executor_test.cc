#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/manual_scheduler.h"
#include "base/serial_queue.h"

using namespace std::chrono_literals;

namespace {

TEST(ManualSchedulerTest, RunsWorkScheduledFarAheadWithoutWaiting) {
  base::ManualScheduler scheduler;
  const auto start = scheduler.now();
  bool ran = false;
  scheduler.asyncAfter(300s, [&] { ran = true; });

  scheduler.advance(299s);
  EXPECT_FALSE(ran);
  scheduler.advance(1s);
  EXPECT_TRUE(ran);
  EXPECT_EQ(scheduler.now() - start, 300s);
}

TEST(ManualSchedulerTest, RunsInDueOrderThenPostingOrderAndSeesTaskTime) {
  base::ManualScheduler scheduler;
  std::vector<std::string> order;
  std::vector<base::Duration> seen;
  scheduler.asyncAfter(2s, [&] { order.push_back("b"); seen.push_back(scheduler.elapsed()); });
  scheduler.asyncAfter(1s, [&] {
    order.push_back("a");
    seen.push_back(scheduler.elapsed());
    scheduler.async([&] { order.push_back("a-follow-up"); });
  });
  scheduler.asyncAfter(2s, [&] { order.push_back("c"); });

  scheduler.advance(10s);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a-follow-up", "b", "c"}));
  EXPECT_EQ(seen, (std::vector<base::Duration>{1s, 2s}));
}

TEST(ManualSchedulerTest, CancelledAndScopedTasksNeverRun) {
  base::ManualScheduler scheduler;
  int runs = 0;
  auto handle = scheduler.asyncAfter(1s, [&] { ++runs; });
  handle.cancel();
  {
    base::ScopedTask scoped = scheduler.asyncAfter(1s, [&] { ++runs; });
  }
  scheduler.advance(5s);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(handle.isCancelled());
}

TEST(ManualSchedulerTest, ScopedTaskIsActiveOnlyUntilItsTaskStarts) {
  base::ManualScheduler scheduler;
  base::ScopedTask timer = scheduler.asyncAfter(1s, [] {});
  EXPECT_TRUE(timer.active());
  scheduler.advance(1s);
  EXPECT_FALSE(timer.active());

  timer = scheduler.asyncAfter(1s, [] {});
  timer.cancel();
  EXPECT_FALSE(timer.active());
}

TEST(ManualSchedulerTest, SyncRefusesItsOwnQueueOnly) {
  base::ManualScheduler scheduler;
  auto queue = scheduler.makeQueue("a");
  auto other = scheduler.makeQueue("b");
  bool refused = false, nestedRan = false;
  queue->async([&] {
    refused = !queue->sync([] {});
    nestedRan = other->sync([&] { EXPECT_TRUE(other->isCurrent()); });
  });
  scheduler.runUntilIdle();
  EXPECT_TRUE(refused);
  EXPECT_TRUE(nestedRan);
}

TEST(SerialQueueTest, RunsTasksInOrderOneAtATime) {
  base::SerialQueue queue("test.order");
  std::vector<int> order;
  std::atomic<int> running{0};
  bool overlapped = false;
  for (int i = 0; i < 200; ++i) {
    queue.async([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  ASSERT_TRUE(queue.sync([] {}));
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

// Syncs from several threads mixed with posted tasks: one task at a time, in
// each thread's order, a sync on an idle queue on the caller's own thread.
TEST(SerialQueueTest, SyncsAndPostedTasksNeverOverlapAndKeepTheirOrder) {
  base::SerialQueue queue("test.sync-mix");
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  auto task = [&] {
    if (running.fetch_add(1) != 0) overlapped = true;
    std::this_thread::yield();
    running.fetch_sub(1);
  };
  std::vector<std::thread> threads;
  std::vector<std::vector<int>> seen(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        if (i % 3 == 0) {
          queue.async([&, t, i] {
            task();
            seen[t].push_back(i);
          });
        } else {
          EXPECT_TRUE(queue.sync([&, t, i] {
            EXPECT_TRUE(queue.isCurrent());
            task();
            seen[t].push_back(i);
          }));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(queue.sync([] {}));
  EXPECT_FALSE(overlapped);
  for (const auto& list : seen) {
    ASSERT_EQ(list.size(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(list[i], i);
  }

  // A queue with nothing posted runs a sync in place.
  base::SerialQueue idle("test.sync-idle");
  const auto caller = std::this_thread::get_id();
  std::thread::id ranOn;
  ASSERT_TRUE(idle.sync([&] { ranOn = std::this_thread::get_id(); }));
  EXPECT_EQ(ranOn, caller);
}

TEST(SerialQueueTest, SyncFromItsOwnQueueIsRefusedInsteadOfDeadlocking) {
  base::SerialQueue queue("test.sync");
  std::promise<bool> result;
  queue.async([&] { result.set_value(queue.sync([] {})); });
  EXPECT_FALSE(result.get_future().get());
}

TEST(SerialQueueTest, DelayedTaskRunsUnlessCancelledAndShutdownCancelsTimers) {
  base::SerialQueue queue("test.delay");
  std::promise<void> fired;
  std::atomic<bool> cancelledRan{false}, pendingRan{false};
  queue.asyncAfter(1ms, [&] { fired.set_value(); });
  queue.asyncAfter(1ms, [&] { cancelledRan = true; }).cancel();
  fired.get_future().get();
  // A far timer must not hold up shutdown, and must never run.
  queue.asyncAfter(1h, [&] { pendingRan = true; });
  queue.shutdown();
  EXPECT_FALSE(cancelledRan);
  EXPECT_FALSE(pendingRan);
  bool ranAfterShutdown = false;
  queue.async([&] { ranAfterShutdown = true; });
  EXPECT_FALSE(ranAfterShutdown);
}

TEST(SerialQueueTest, ShutdownWaitsForPostedWork) {
  auto queue = std::make_unique<base::SerialQueue>("test.drain");
  std::atomic<int> done{0};
  for (int i = 0; i < 50; ++i) {
    queue->async([&] {
      std::this_thread::yield();
      ++done;
    });
  }
  queue.reset();
  EXPECT_EQ(done.load(), 50);
}

// A poller's shape: its state owns its queue and keeps a timer armed on it;
// a stop posted to the queue may hold the last reference, so the queue is
// destroyed on its own strand while its timer is pending.
struct QueueOwningPoller : std::enable_shared_from_this<QueueOwningPoller> {
  struct Signal {
    std::shared_ptr<std::promise<void>> gone = std::make_shared<std::promise<void>>();
    ~Signal() { gone->set_value(); }
  } signal;  // destroyed last: the queue's destruction has returned
  std::shared_ptr<base::SerialQueue> queue;
  base::ScopedTask timer;

  explicit QueueOwningPoller(std::string name) : queue(std::make_shared<base::SerialQueue>(std::move(name))) {}
  void arm(base::Duration tick) {
    timer = queue->asyncAfter(tick, [weak = weak_from_this(), tick] {
      if (auto self = weak.lock()) self->arm(tick);
    });
  }
};

// Waits for the poller's destruction with a bound far beyond any machine's
// load; a destruction that never returns is the fault.
bool destroyedInTime(std::future<void>& gone) { return gone.wait_for(60s) == std::future_status::ready; }

TEST(SerialQueueTest, QueueDestroyedByTheLastReferenceOnItsOwnStrandWithTimersPendingCompletes) {
  auto poller = std::make_shared<QueueOwningPoller>("test.self-destroy");
  auto gone = poller->signal.gone->get_future();
  poller->queue->sync([&] { poller->arm(1h); });
  // Hold the queue so that the stop below surely runs after our reference
  // is dropped: its closure then destroys the queue on the strand.
  std::promise<void> release;
  poller->queue->async([future = release.get_future().share()] { future.wait(); });
  poller->queue->async([poller] { poller->timer.cancel(); });
  poller.reset();
  release.set_value();
  EXPECT_TRUE(destroyedInTime(gone)) << "the queue's destruction waited on its own strand";
}

TEST(SerialQueueTest, PollersStoppedFromEverywhereWhileTheirTimersTickAllComplete) {
  // The detector benchmark's shape run many times: six pollers tick every
  // millisecond; each is stopped by a task on its own queue while the test
  // drops its reference, so either side may destroy the queue.
  for (int round = 0; round < 100; ++round) {
    std::vector<std::future<void>> gone;
    std::vector<std::shared_ptr<QueueOwningPoller>> pollers;
    for (int i = 0; i < 6; ++i) {
      auto poller = std::make_shared<QueueOwningPoller>("test.poller-" + std::to_string(i));
      gone.push_back(poller->signal.gone->get_future());
      poller->queue->async([poller] { poller->arm(1ms); });
      pollers.push_back(std::move(poller));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(round * 20));  // vary where the timers stand
    for (auto& poller : pollers) poller->queue->async([poller] { poller->timer.cancel(); });
    pollers.clear();
    for (auto& future : gone) ASSERT_TRUE(destroyedInTime(future)) << "round " << round;
  }
}

}  // namespace
