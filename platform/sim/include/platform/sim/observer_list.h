#pragma once
// ObserverList: the handlers of one kind of change in the simulated desktop.
// add() gives a Subscription that removes the handler (and may outlive the
// list); notify() calls every handler on the calling thread, outside the
// list's lock. Held by shared_ptr. Thread-safe.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/subscription.h"

namespace platform::sim {

template <class... Args>
class ObserverList : public std::enable_shared_from_this<ObserverList<Args...>> {
 public:
  using Handler = std::function<void(Args...)>;

  Subscription add(Handler handler) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_++;
    handlers_.emplace(id, std::make_shared<Handler>(std::move(handler)));
    return Subscription([weak = this->weak_from_this(), id] {
      if (auto list = weak.lock()) {
        std::lock_guard lock(list->mutex_);
        list->handlers_.erase(id);
      }
    });
  }

  void notify(const Args&... args) {
    std::vector<std::shared_ptr<Handler>> current;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, handler] : handlers_) current.push_back(handler);
    }
    for (const auto& handler : current) (*handler)(args...);
  }

 private:
  std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, std::shared_ptr<Handler>> handlers_;
};

}  // namespace platform::sim
