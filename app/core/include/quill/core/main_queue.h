#pragma once
// MainQueue: the application's main thread (Qt's event loop) as a
// base::Executor. async() posts to the event loop, never runs inline;
// asyncAfter() starts a timer on the main thread and is cancellable. Usable
// from any thread. Construct it on the main thread after the QApplication.

#include <memory>

#include "base/executor.h"

class QObject;

namespace quill {

class MainQueue final : public base::Executor {
 public:
  MainQueue();
  ~MainQueue() override;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  void async(base::Task task) override;
  base::TaskHandle asyncAfter(base::Duration delay, base::Task task) override;
  // True on the thread that runs the event loop.
  bool isCurrent() const override;

 private:
  // Lives on the main thread; posted tasks and timers are bound to it, so
  // nothing runs after the queue is gone.
  std::unique_ptr<QObject> context_;
};

}  // namespace quill
