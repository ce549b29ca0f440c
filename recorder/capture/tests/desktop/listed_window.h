#pragma once
// What the desktop capture tests (and the capture bench) share: a window as
// the X server lists it, and a wait until a test application's window is
// listed and shown.

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/screen_capture.h"
#include "plenum/capture/capture_window.h"

namespace plenum::test {

class ListedWindow final : public CaptureWindow {
 public:
  explicit ListedWindow(platform::ShareableWindow window) : window_(std::move(window)) {}
  std::optional<std::string> title() const override { return window_.title; }
  bool isValid() const override { return true; }
  std::optional<std::uint32_t> windowId() const override { return window_.id; }
  std::optional<platform::ScreenRect> frame() const override { return window_.frame; }
  bool isSameElement(const CaptureWindow& other) const override { return other.windowId() == window_.id; }

 private:
  platform::ShareableWindow window_;
};

// Waits up to 10 s (real time: the window is another program's).
inline std::optional<platform::ShareableWindow> shownWindow(platform::ScreenCapture& capture,
                                                            const std::string& title) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (auto content = capture.shareableContent()) {
      for (const auto& window : content->windows) {
        if (window.title == title && window.onScreen) return window;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace plenum::test
