#include "base/task_activity.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/serial_queue.h"

namespace base {
namespace {

TEST(TaskActivityTest, ASerialQueueTellsWhichTaskRunsOnWhichThreadPostedOrInPlace) {
  SerialQueue queue("watched");
  const auto activity = queue.activity();
  EXPECT_FALSE(activity->running());

  std::promise<int> started;
  std::promise<void> release;
  queue.async([&, proceed = release.get_future().share()] {
    started.set_value(TaskActivity::currentThread());
    proceed.wait();
  });
  const int poolThread = started.get_future().get();
  const auto posted = activity->running();
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->thread, poolThread);
  EXPECT_EQ(activity->running()->task, posted->task) << "the same task while it runs";
  release.set_value();

  std::optional<TaskActivity::Running> seen;
  int ranOn = 0;
  queue.sync([&] {
    seen = activity->running();
    ranOn = TaskActivity::currentThread();
  });
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->thread, ranOn);
  EXPECT_GT(seen->task, posted->task);
  queue.shutdown();
  EXPECT_FALSE(activity->running());
}

TEST(TaskActivityTest, ACollectorTakesTheQueuesMadeOnItsThreadWhileItLives) {
  auto names = [](const std::vector<SerialQueueCollector::Made>& made) {
    std::vector<std::string> result;
    for (const auto& queue : made) result.push_back(queue.name);
    return result;
  };
  SerialQueue before("before");
  SerialQueueCollector outer;
  SerialQueue first("first");
  {
    SerialQueueCollector inner;
    SerialQueue nested("nested");
    std::thread([] { SerialQueue elsewhere("elsewhere"); }).join();
    EXPECT_EQ(names(inner.take()), std::vector<std::string>{"nested"});
  }
  SerialQueue second("second");
  const auto made = outer.take();
  EXPECT_EQ(names(made), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(made.front().activity.lock(), first.activity());
  EXPECT_TRUE(outer.take().empty());
}

}  // namespace
}  // namespace base
