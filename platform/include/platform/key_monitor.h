#pragma once
// KeyMonitor: watches key-down events that go to other applications, without
// taking them away from those applications; keys typed into this process's
// own windows are not reported. Used to let Escape cancel a dictation.
//
// Handlers run on the backend's event thread (the simulated desktop: the
// thread that presses the key): hop to the main thread. Thread-safe.

#include <cstdint>
#include <functional>

#include "base/result.h"
#include "platform/subscription.h"

namespace platform {

struct KeyEvent {
  // The virtual key code (see key_combination.h); keys the product does not
  // know are not reported.
  std::uint16_t keyCode = 0;
  bool operator==(const KeyEvent&) const = default;
};

class KeyMonitor {
 public:
  virtual ~KeyMonitor() = default;

  // Starts observing; the observation ends with the Subscription. Fails when
  // the desktop offers no way to observe keys (then nothing is observed).
  virtual base::Result<Subscription> observeKeyDown(std::function<void(const KeyEvent&)> handler) = 0;
};

}  // namespace platform
