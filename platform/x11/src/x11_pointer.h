#pragma once
// XTestPointer: the mouse pointer on an X display: its place (XQueryPointer),
// synthetic moves, presses and releases through XTest, and the time since
// the user last moved it, from XInput2 raw motion events read on a thread of
// its own (events of the XTest device, ours and other programs' synthetic
// ones, do not count). Without a display every call fails with
// "x11.unavailable". Thread-safe. Internal to platform_x11.

#include <memory>
#include <string>

#include "platform/synthetic_pointer.h"

namespace platform::native {

class XTestPointer final : public SyntheticPointer {
 public:
  explicit XTestPointer(const std::string& display);
  ~XTestPointer() override;

  std::optional<AXPoint> location() const override;
  base::Status moveTo(AXPoint point) override;
  base::Status press(PointerButton button, AXPoint point) override;
  base::Status release(PointerButton button, AXPoint point) override;
  std::optional<std::chrono::steady_clock::duration> timeSinceLastMovement() const override;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::native
