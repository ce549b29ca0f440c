#include "quill/core/main_queue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <thread>
#include <vector>

namespace quill {
namespace {

void spinUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(5000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(MainQueue, RunsPostedTasksLaterOnTheMainThreadInOrder) {
  MainQueue queue;
  std::vector<int> ran;
  bool wasCurrent = false;
  queue.async([&] {
    ran.push_back(1);
    wasCurrent = queue.isCurrent();
  });
  std::thread([&] { queue.async([&] { ran.push_back(2); }); }).join();
  EXPECT_TRUE(ran.empty());  // never inline
  spinUntil([&] { return ran.size() == 2; });
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_TRUE(wasCurrent);
  EXPECT_FALSE(queue.sync([] {}));  // waiting on the main thread from itself would deadlock
}

TEST(MainQueue, DelayedTasksCanBeCancelledAndDieWithTheQueue) {
  std::vector<std::string> ran;
  {
    MainQueue queue;
    auto cancelled = queue.asyncAfter(std::chrono::milliseconds(1), [&] { ran.push_back("cancelled"); });
    queue.asyncAfter(std::chrono::milliseconds(1), [&] { ran.push_back("kept"); });
    cancelled.cancel();
    spinUntil([&] { return !ran.empty(); });
    queue.asyncAfter(std::chrono::milliseconds(1), [&] { ran.push_back("orphan"); });
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(ran, (std::vector<std::string>{"kept"}));
}

}  // namespace
}  // namespace quill
