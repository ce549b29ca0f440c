#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "base/unique_fd.h"
#include "platform/subscription.h"

namespace platform::native {

// Linux only (eventfd): shared by the native backends that watch a descriptor
// on a thread of their own.

// The stop flag of a watch that blocks in poll(): `stop()` sets it and wakes
// the poll through an eventfd that the watch polls beside its own descriptor.
class WatchStop {
 public:
  WatchStop() : wakeup_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  int fd() const { return wakeup_.get(); }
  bool requested() const { return stopping_.load(); }

  void request() {
    stopping_.store(true);
    const std::uint64_t one = 1;
    (void)!::write(wakeup_.get(), &one, sizeof one);
  }

 private:
  base::UniqueFd wakeup_;
  std::atomic<bool> stopping_{false};
};

// Runs `watcher->run()` on a thread of its own; ending the subscription calls
// `watcher->stop()` and joins the thread, unless a handler on that thread ends
// its own watch, which cannot wait for itself: the thread is then detached.
template <class Watcher>
Subscription runOnOwnThread(std::shared_ptr<Watcher> watcher) {
  auto thread = std::make_shared<std::thread>([watcher] { watcher->run(); });
  return Subscription([watcher, thread] {
    watcher->stop();
    if (thread->get_id() == std::this_thread::get_id()) {
      thread->detach();
    } else {
      thread->join();
    }
  });
}

}  // namespace platform::native
