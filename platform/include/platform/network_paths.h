#pragma once
// NetworkPaths: whether the machine has a way out to the network (the
// default path), over any kind of interface. Thread-safe.

#include <functional>

#include "platform/subscription.h"

namespace platform {

enum class NetworkPathStatus { satisfied, unsatisfied };

class NetworkPaths {
 public:
  virtual ~NetworkPaths() = default;

  // Calls `update` with the current status soon after the watch starts, and
  // again whenever it changes, on a thread of the platform, one call at a
  // time. No call starts once the subscription's reset() has returned.
  virtual Subscription watch(std::function<void(NetworkPathStatus)> update) = 0;
};

}  // namespace platform
