#include "platform/sim/system_events.h"

namespace platform::sim {

Subscription SimSystemSleep::watch(Handlers handlers) {
  std::lock_guard lock(mutex_);
  const int id = next_++;
  watches_.emplace(id, std::move(handlers));
  return Subscription([this, id] {
    std::lock_guard lock(mutex_);
    watches_.erase(id);
  });
}

std::vector<SystemSleep::Handlers> SimSystemSleep::handlers() const {
  std::lock_guard lock(mutex_);
  std::vector<Handlers> all;
  for (const auto& [id, handlers] : watches_) all.push_back(handlers);
  return all;
}

void SimSystemSleep::sleep() {
  {
    std::lock_guard lock(mutex_);
    journal_.push_back("will-sleep");
  }
  for (const auto& handlers : this->handlers()) {
    if (handlers.willSleep) handlers.willSleep();
  }
  std::lock_guard lock(mutex_);
  journal_.push_back("slept");
}

void SimSystemSleep::wake() {
  {
    std::lock_guard lock(mutex_);
    journal_.push_back("woke");
  }
  for (const auto& handlers : this->handlers()) {
    if (handlers.didWake) handlers.didWake();
  }
}

std::vector<std::string> SimSystemSleep::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

std::size_t SimSystemSleep::watchCount() const {
  std::lock_guard lock(mutex_);
  return watches_.size();
}

Subscription SimNetworkPaths::watch(std::function<void(NetworkPathStatus)> update) {
  auto shared = std::make_shared<std::function<void(NetworkPathStatus)>>(std::move(update));
  NetworkPathStatus now;
  int id;
  {
    std::lock_guard lock(mutex_);
    id = next_++;
    watches_.emplace(id, shared);
    now = status_;
  }
  (*shared)(now);
  return Subscription([this, id] {
    std::lock_guard lock(mutex_);
    watches_.erase(id);
  });
}

void SimNetworkPaths::set(NetworkPathStatus status) {
  std::vector<std::shared_ptr<std::function<void(NetworkPathStatus)>>> targets;
  {
    std::lock_guard lock(mutex_);
    status_ = status;
    for (const auto& [id, update] : watches_) targets.push_back(update);
  }
  for (const auto& update : targets) (*update)(status);
}

}  // namespace platform::sim
