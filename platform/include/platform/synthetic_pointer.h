#pragma once
// SyntheticPointer: the mouse pointer, as the user moves it and as the
// product drives it with synthetic events (on Linux through XTest, which the
// X server delivers like real input to the window under the pointer).
// Points are in the global accessibility coordinates (see window_server.h).
// Thread-safe.

#include <chrono>
#include <optional>

#include "base/result.h"
#include "platform/ax_value.h"

namespace platform {

enum class PointerButton { left };

class SyntheticPointer {
 public:
  virtual ~SyntheticPointer() = default;

  // Where the pointer is now; nullopt when it cannot be told.
  virtual std::optional<AXPoint> location() const = 0;
  // Moves the pointer to `point`.
  virtual base::Status moveTo(AXPoint point) = 0;
  // Presses or releases `button` at `point` (moving the pointer there).
  virtual base::Status press(PointerButton button, AXPoint point) = 0;
  virtual base::Status release(PointerButton button, AXPoint point) = 0;

  // How long ago the user last moved the pointer (with or without a button
  // held), on the monotonic clock; nullopt when the desktop cannot tell.
  // Clicks, scrolling and keys do not count, nor the product's own events.
  virtual std::optional<std::chrono::steady_clock::duration> timeSinceLastMovement() const = 0;
};

}  // namespace platform
