#pragma once
// CaptureWindow: a window as the capture components see it: its
// accessibility title, whether the element still answers, its window-server
// id, its frame (global screen points, top-left origin) and whether two
// handles are the same element. captureWindowOf() serves it from a platform
// accessibility element; the recorder's accessibility wrapper can serve it
// the same way. Thread-safe.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ax_element.h"
#include "platform/screen_capture.h"

namespace plenum {

class CaptureWindow {
 public:
  virtual ~CaptureWindow() = default;
  virtual std::optional<std::string> title() const = 0;
  virtual bool isValid() const = 0;
  // None on desktops where windows have no such id (a Wayland
  // compositor's own clients).
  virtual std::optional<std::uint32_t> windowId() const = 0;
  // The owning process, where known.
  virtual std::optional<int> pid() const { return std::nullopt; }
  // From AXPosition and AXSize; none when either is missing.
  virtual std::optional<platform::ScreenRect> frame() const = 0;
  virtual bool isSameElement(const CaptureWindow& other) const = 0;
  // The element, for implementations that compare through it.
  virtual const platform::AXElement* element() const { return nullptr; }
};

using CaptureWindowPtr = std::shared_ptr<const CaptureWindow>;

CaptureWindowPtr captureWindowOf(platform::AXElement element);

// The title, or "unknown".
std::string titleOf(const CaptureWindow& window);

}  // namespace plenum
