#pragma once
// A share capture for tests that keeps what it was asked, as short lines:
// "window <id>", "window id <id>", "display <id>", "region <x>,<y> <w>x<h>",
// "end" (or "end quietly" without the screen-off notice).

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "plenum/teams/teams_local_share.h"

namespace plenum::test {

// Keeps what the share capture was asked, as short lines.
class RecordedCapture final : public TeamsShareCapture {
 public:
  void start(const ScreenShareFrame& frame) override {
    std::visit(
        [&](const auto& target) {
          using T = std::decay_t<decltype(target)>;
          if constexpr (std::is_same_v<T, ScreenShareFrame::Window>) {
            calls.push_back("window " + std::to_string(target.window->windowId().value_or(0)));
          } else if constexpr (std::is_same_v<T, ScreenShareFrame::WindowId>) {
            calls.push_back("window id " + std::to_string(target.id));
          } else if constexpr (std::is_same_v<T, ScreenShareFrame::Screen>) {
            calls.push_back("display " + std::to_string(target.displayId));
          } else if constexpr (std::is_same_v<T, ScreenShareFrame::Frame>) {
            calls.push_back("region " + std::to_string(static_cast<int>(target.rect.x)) + "," +
                            std::to_string(static_cast<int>(target.rect.y)) + " " +
                            std::to_string(static_cast<int>(target.rect.width)) + "x" +
                            std::to_string(static_cast<int>(target.rect.height)));
          } else {
            calls.push_back("cropped window");
          }
        },
        frame.target);
  }
  void end(bool emitScreenOff) override { calls.push_back(emitScreenOff ? "end" : "end quietly"); }
  std::vector<std::string> calls;
};

}  // namespace plenum::test
