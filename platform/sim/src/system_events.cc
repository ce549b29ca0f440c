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

NetworkPathStatus SimNetworkPaths::status() {
  std::lock_guard lock(mutex_);
  return status_;
}

template <class Handler>
Subscription SimNetworkPaths::add(std::map<int, std::shared_ptr<Handler>>& watches, std::shared_ptr<Handler> handler) {
  std::lock_guard lock(mutex_);
  const int id = next_++;
  watches.emplace(id, std::move(handler));
  return Subscription([this, &watches, id] {
    std::lock_guard lock(mutex_);
    watches.erase(id);
  });
}

Subscription SimNetworkPaths::watch(std::function<void(NetworkPathStatus)> update) {
  auto shared = std::make_shared<std::function<void(NetworkPathStatus)>>(std::move(update));
  Subscription subscription = add(watches_, shared);
  (*shared)(status());
  return subscription;
}

Subscription SimNetworkPaths::watchChanges(std::function<void()> changed) {
  return add(changeWatches_, std::make_shared<std::function<void()>>(std::move(changed)));
}

void SimNetworkPaths::set(NetworkPathStatus status) {
  std::vector<std::shared_ptr<std::function<void(NetworkPathStatus)>>> updates;
  std::vector<std::shared_ptr<std::function<void()>>> changes;
  {
    std::lock_guard lock(mutex_);
    status_ = status;
    for (const auto& [id, update] : watches_) updates.push_back(update);
    for (const auto& [id, changed] : changeWatches_) changes.push_back(changed);
  }
  for (const auto& update : updates) (*update)(status);
  for (const auto& changed : changes) (*changed)();
}

}  // namespace platform::sim
