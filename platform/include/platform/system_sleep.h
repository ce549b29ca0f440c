#pragma once
// SystemSleep: the machine going to sleep and waking up. While a watch is
// active the machine does not go to sleep before `willSleep` has returned
// (up to the desktop's limit on such delays; logind's default is 5 s), so a
// handler can end what must not be cut off. Thread-safe.

#include <functional>

#include "platform/subscription.h"

namespace platform {

class SystemSleep {
 public:
  struct Handlers {
    // Runs on a thread of the platform before the machine sleeps.
    std::function<void()> willSleep;
    // Runs on a thread of the platform after the machine woke.
    std::function<void()> didWake;
  };

  virtual ~SystemSleep() = default;

  // Starts watching until the subscription goes; no handler runs once its
  // reset() has returned.
  virtual Subscription watch(Handlers handlers) = 0;
};

}  // namespace platform
