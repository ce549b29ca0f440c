#pragma once
// CentreColour: the colour at the centre of a capture stream's latest
// complete frame, and how many came; the stream's frame handler feeds it.
// Thread-safe.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "platform/screen_capture.h"
#include "testing/wait_until.h"

namespace platform::native {

class CentreColour {
 public:
  // The handler to give the stream; this object outlives the stream.
  CapturedFrameHandler handler() {
    return [this](const CapturedFrame& frame) {
      if (frame.status != CapturedFrameStatus::complete || !frame.image) return;
      const auto& image = *frame.image;
      const std::uint8_t* pixel = image.data() + (image.height() / 2) * image.bytesPerRow() + (image.width() / 2) * 4;
      std::lock_guard lock(mutex_);
      centre_ = ScreenColour{pixel[2], pixel[1], pixel[0]};
      ++frames_;
    };
  }

  // Whether the centre turns red (the test windows' red) within `limit`.
  bool becomesRed(std::chrono::milliseconds limit) {
    return qmtest::waitUntil(limit, [&] {
      std::lock_guard lock(mutex_);
      return centre_.red > 200 && centre_.green < 60 && centre_.blue < 60;
    });
  }

  // "<n> frames, the centre <r>,<g>,<b>"
  std::string describe() {
    std::lock_guard lock(mutex_);
    return std::to_string(frames_) + " frames, the centre " + std::to_string(int(centre_.red)) + "," +
           std::to_string(int(centre_.green)) + "," + std::to_string(int(centre_.blue));
  }

 private:
  std::mutex mutex_;
  ScreenColour centre_;
  std::atomic<int> frames_{0};
};

}  // namespace platform::native
