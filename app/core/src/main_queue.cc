#include "quill/core/main_queue.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <chrono>

namespace quill {

MainQueue::MainQueue() : context_(std::make_unique<QObject>()) {}

MainQueue::~MainQueue() = default;

void MainQueue::async(base::Task task) {
  QObject* context = context_.get();
  QMetaObject::invokeMethod(
      context,
      [this, task = std::move(task)] {
        base::CurrentExecutorScope scope(this);
        task();
      },
      Qt::QueuedConnection);
}

base::TaskHandle MainQueue::asyncAfter(base::Duration delay, base::Task task) {
  base::TaskHandle handle = base::TaskHandle::make();
  const auto milliseconds =
      std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(delay).count());
  QObject* context = context_.get();
  // The timer must be started on the main thread; hop there first.
  QMetaObject::invokeMethod(
      context,
      [this, context, handle, milliseconds, task = std::move(task)]() mutable {
        if (handle.isCancelled()) return;
        QTimer::singleShot(std::chrono::milliseconds(milliseconds), Qt::PreciseTimer, context,
                           [this, handle, task = std::move(task)] {
                             if (!handle.claim()) return;
                             base::CurrentExecutorScope scope(this);
                             task();
                           });
      },
      Qt::QueuedConnection);
  return handle;
}

bool MainQueue::isCurrent() const { return QThread::currentThread() == context_->thread(); }

}  // namespace quill
