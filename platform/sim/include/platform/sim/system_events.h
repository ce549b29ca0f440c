#pragma once
// Simulated sleep and network for tests: the test says when the machine
// sleeps, wakes, or loses and regains its network, and the watchers' handlers
// run at once on the test's thread. Thread-safe.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/network_paths.h"
#include "platform/system_sleep.h"

namespace platform::sim {

class SimSystemSleep final : public SystemSleep {
 public:
  Subscription watch(Handlers handlers) override;

  // Runs every watch's willSleep, then lets the machine sleep.
  void sleep();
  void wake();
  // What happened, in order: "will-sleep", "slept" (every handler returned), "woke".
  std::vector<std::string> journal() const;
  std::size_t watchCount() const;

 private:
  std::vector<Handlers> handlers() const;
  mutable std::mutex mutex_;
  std::map<int, Handlers> watches_;
  int next_ = 0;
  std::vector<std::string> journal_;
};

class SimNetworkPaths final : public NetworkPaths {
 public:
  explicit SimNetworkPaths(NetworkPathStatus initial = NetworkPathStatus::satisfied) : status_(initial) {}

  NetworkPathStatus status() override;
  // Delivers the current status at once.
  Subscription watch(std::function<void(NetworkPathStatus)> update) override;
  Subscription watchChanges(std::function<void()> changed) override;
  // A change of the network: delivers `status` to every status watch, also
  // when it did not change (as a desktop reports a change of interface),
  // and tells every change watch.
  void set(NetworkPathStatus status);

 private:
  template <class Handler>
  Subscription add(std::map<int, std::shared_ptr<Handler>>& watches, std::shared_ptr<Handler> handler);

  mutable std::mutex mutex_;
  NetworkPathStatus status_;
  std::map<int, std::shared_ptr<std::function<void(NetworkPathStatus)>>> watches_;
  std::map<int, std::shared_ptr<std::function<void()>>> changeWatches_;
  int next_ = 0;
};

}  // namespace platform::sim
