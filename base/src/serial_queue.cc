#include "base/serial_queue.h"

#include <algorithm>
#include <atomic>
#include <asio/bind_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace base {

struct ThreadPool::Impl {
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
  std::vector<std::thread> threads;
};

ThreadPool::ThreadPool(std::size_t threads) : impl_(std::make_unique<Impl>()) {
  threads = std::max<std::size_t>(threads, 1);
  for (std::size_t i = 0; i < threads; ++i) {
    impl_->threads.emplace_back([this] {
      CurrentExecutorScope scope(this);
      impl_->context.run();
    });
  }
}

ThreadPool::~ThreadPool() {
  impl_->guard.reset();
  impl_->context.stop();
  for (auto& t : impl_->threads) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

ThreadPool& ThreadPool::shared() {
  // Never destroyed: queues owned by static objects may still post at exit.
  static ThreadPool* pool =
      new ThreadPool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8));
  return *pool;
}

void ThreadPool::async(Task task) { asio::post(impl_->context, std::move(task)); }

TaskHandle ThreadPool::asyncAfter(Duration delay, Task task) {
  // Each timer gets its own strand so that a cancel from another thread is
  // serialized with its completion.
  auto strand = asio::make_strand(impl_->context);
  auto timer = std::make_shared<asio::steady_timer>(strand, delay);
  auto handle = TaskHandle::make([strand, weak = std::weak_ptr(timer)] {
    asio::post(strand, [weak] {
      if (auto t = weak.lock()) t->cancel();
    });
  });
  timer->async_wait([timer, handle, task = std::move(task)](const std::error_code& ec) {
    if (ec || !handle.claim()) return;
    task();
  });
  return handle;
}

bool ThreadPool::isCurrent() const { return CurrentExecutorScope::isRunning(this); }

struct SerialQueue::Impl : std::enable_shared_from_this<SerialQueue::Impl> {
  Impl(std::string n, ThreadPool& p)
      : name(std::move(n)), strand(asio::make_strand(p.impl().context)) {}

  std::string name;
  asio::strand<asio::io_context::executor_type> strand;
  TaskActivity activity;
  // Cleared when the queue object goes away before its last tasks ran.
  std::atomic<const SerialQueue*> owner{nullptr};

  std::mutex mutex;
  // Held while a task runs, on the strand or in place by sync().
  std::mutex running;
  std::condition_variable idle;
  bool closed = false;
  std::size_t outstanding = 0;  // posted and not yet finished
  std::uint64_t nextTimer = 0;
  std::unordered_map<std::uint64_t, std::shared_ptr<asio::steady_timer>> timers;

  bool enter() {
    std::lock_guard lock(mutex);
    if (closed) return false;
    ++outstanding;
    return true;
  }
  void leave() {
    std::lock_guard lock(mutex);
    if (--outstanding == 0) idle.notify_all();
  }
  // Timers are touched only on the strand; asio timers are not thread-safe.
  void cancelTimer(std::uint64_t id) {
    asio::post(strand, [self = shared_from_this(), id] {
      std::shared_ptr<asio::steady_timer> timer;
      {
        std::lock_guard lock(self->mutex);
        if (auto it = self->timers.find(id); it != self->timers.end()) timer = it->second;
      }
      if (timer) timer->cancel();
    });
  }
  void cancelAllTimers() {
    asio::post(strand, [self = shared_from_this()] {
      std::vector<std::shared_ptr<asio::steady_timer>> all;
      {
        std::lock_guard lock(self->mutex);
        for (auto& [id, timer] : self->timers) all.push_back(timer);
      }
      for (auto& timer : all) timer->cancel();
    });
  }
  void run(const Task& task) {
    std::lock_guard hold(running);
    TaskActivity::Scope busy(activity);
    CurrentExecutorScope scope(owner.load());
    task();
  }
  // True on the thread that runs this queue's strand, also while it destroys
  // a task's closure after the task itself returned.
  bool onStrand() const { return strand.running_in_this_thread(); }
};

namespace {
thread_local SerialQueueCollector* collecting = nullptr;
}  // namespace

SerialQueueCollector::SerialQueueCollector() : outer_(collecting) { collecting = this; }
SerialQueueCollector::~SerialQueueCollector() { collecting = outer_; }

std::vector<SerialQueueCollector::Made> SerialQueueCollector::take() { return std::exchange(made_, {}); }

SerialQueue::SerialQueue(std::string name, ThreadPool& pool)
    : impl_(std::make_shared<Impl>(std::move(name), pool)) {
  impl_->owner = this;
  if (collecting) collecting->made_.push_back({impl_->name, activity()});
}

SerialQueue::~SerialQueue() {
  shutdown();
  impl_->owner = nullptr;
}

const std::string& SerialQueue::name() const { return impl_->name; }

std::shared_ptr<const TaskActivity> SerialQueue::activity() const {
  return std::shared_ptr<const TaskActivity>(impl_, &impl_->activity);
}

void SerialQueue::async(Task task) {
  if (!impl_->enter()) return;
  asio::post(impl_->strand, [impl = impl_, task = std::move(task)] {
    impl->run(task);
    impl->leave();
  });
}

TaskHandle SerialQueue::asyncAfter(Duration delay, Task task) {
  std::uint64_t id;
  std::shared_ptr<asio::steady_timer> timer;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->closed) return TaskHandle::make();
    id = impl_->nextTimer++;
    timer = std::make_shared<asio::steady_timer>(impl_->strand, delay);
    impl_->timers.emplace(id, timer);
    ++impl_->outstanding;
  }
  std::weak_ptr<Impl> weak = impl_;
  auto handle = TaskHandle::make([weak, id] {
    if (auto impl = weak.lock()) {
      impl->cancelTimer(id);
    }
  });
  timer->async_wait(asio::bind_executor(
      impl_->strand, [impl = impl_, id, handle, task = std::move(task)](const std::error_code& ec) {
        {
          std::lock_guard lock(impl->mutex);
          impl->timers.erase(id);
        }
        if (!ec && handle.claim()) impl->run(task);
        impl->leave();
      }));
  return handle;
}

bool SerialQueue::isCurrent() const { return CurrentExecutorScope::isRunning(this); }

bool SerialQueue::sync(Task task) {
  if (isCurrent()) return false;
  {
    std::unique_lock lock(impl_->mutex);
    // Nothing outstanding: no task can hold `running`, and any posted from
    // now on waits for it.
    if (impl_->closed || impl_->outstanding != 0 || !impl_->running.try_lock()) {
      lock.unlock();
      return Executor::sync(std::move(task));
    }
    ++impl_->outstanding;  // shutdown() waits for it like a posted task
  }
  struct Finish {
    Impl& impl;
    ~Finish() {
      impl.running.unlock();
      impl.leave();
    }
  } finish{*impl_};
  TaskActivity::Scope busy(impl_->activity);
  CurrentExecutorScope scope(this);
  task();
  return true;
}

void SerialQueue::shutdown() {
  impl_->cancelAllTimers();
  std::unique_lock lock(impl_->mutex);
  impl_->closed = true;
  // On its own strand the cancelled timers and the tasks still posted can
  // only finish after the caller returns: waiting there would never end.
  // They finish on their own, holding the queue's state alive.
  if (isCurrent() || impl_->onStrand()) return;
  impl_->idle.wait(lock, [&] { return impl_->outstanding == 0; });
}

}  // namespace base
