#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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

}  // namespace
