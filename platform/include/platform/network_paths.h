#pragma once
// NetworkPaths: whether the machine has a way out to the wide network, and
// when its network changes. Thread-safe.

#include <functional>

#include "platform/subscription.h"

namespace platform {

enum class NetworkPathStatus { satisfied, unsatisfied };

class NetworkPaths {
 public:
  virtual ~NetworkPaths() = default;

  // The status now, read afresh.
  virtual NetworkPathStatus status() = 0;

  // Calls `update` with the current status soon after the watch starts, and
  // again whenever it changes, on a thread of the platform, one call at a
  // time. No call starts once the subscription's reset() has returned.
  virtual Subscription watch(std::function<void(NetworkPathStatus)> update) = 0;

  // Calls `changed` after the machine's links, addresses, routes or routing
  // rules changed, whether the status changed or not (a burst of changes may
  // come as one call); on a thread of the platform, one call at a time. No
  // call starts once the subscription's reset() has returned.
  //
  // Either watch that cannot start answers an inactive subscription
  // (`active()` false), after the platform logged why: no call ever comes.
  virtual Subscription watchChanges(std::function<void()> changed) = 0;
};

}  // namespace platform
