// The capture times of a screen cast's frames on a Wayland desktop
// (headless mutter, PipeWire): PipeWire's source offers its pipeline a
// clock of its own, yet each frame's time is on the monotonic clock, as
// every other capture's: a frame is a little in the past when it arrives,
// never far behind nor ahead. The test writes what it measured.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <vector>

#include "platform/native/wayland_screen_capture.h"
#include "testing/desktop_session.h"
#include "testing/file_lines.h"
#include "testing/pipewire_service.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

using namespace std::chrono_literals;

std::int64_t monotonicNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How far behind the monotonic clock each frame's time was when it arrived.
class FrameLateness {
 public:
  CapturedFrameHandler handler() {
    return [this](const CapturedFrame& frame) {
      const std::int64_t arrived = monotonicNowNs();
      if (frame.status != CapturedFrameStatus::complete) return;
      std::lock_guard lock(mutex_);
      lateness_.push_back(arrived - frame.timestampNs);
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return lateness_.size();
  }
  std::vector<std::int64_t> sorted() {
    std::lock_guard lock(mutex_);
    auto values = lateness_;
    std::sort(values.begin(), values.end());
    return values;
  }

 private:
  std::mutex mutex_;
  std::vector<std::int64_t> lateness_;
};

double milliseconds(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

TEST(ScreenCastFrameTimes, EachFrameArrivesALittleAfterItsCaptureTimeOnTheMonotonicClock) {
  qmtest::DesktopSession session({.compositor = qmtest::DesktopSession::Compositor::mutter});
  qmtest::TempDir folder;
  qmtest::PipeWireService pipewire(session, folder.path());
  ASSERT_TRUE(pipewire.ready()) << pipewire.log();
  // A native Wayland window whose picture moves all the time, so that the
  // compositor sends frames as they are drawn.
  qmtest::SpawnedProgram window(session, "/usr/bin/gst-launch-1.0",
                                {"-q", "videotestsrc", "is-live=true", "pattern=ball", "!",
                                 "video/x-raw,width=640,height=400,framerate=30/1", "!", "waylandsink"},
                                {}, folder / "window.txt");

  WaylandScreenCapture capture({.service = WaylandScreenCapture::Service::compositor});
  auto content = capture.shareableContent();
  ASSERT_TRUE(content.ok()) << content.error().message;
  ASSERT_FALSE(content->displays.empty());
  ScreenCaptureFilter filter;
  filter.kind = ScreenCaptureFilter::Kind::display;
  filter.displayId = content->displays.front().id;
  FrameLateness lateness;
  auto stream = capture.createStream(filter, ScreenCaptureConfiguration{.width = 640, .height = 400},
                                     lateness.handler(), [](const std::optional<base::Error>&) {});
  ASSERT_TRUE(stream.ok()) << stream.error().message;
  const auto started = (*stream)->start();
  ASSERT_TRUE(started.ok()) << started.error().message << "\n" << pipewire.log();
  constexpr std::size_t kFrames = 60;
  const bool came = qmtest::waitUntil(qmtest::kStepLimit, [&] { return lateness.count() >= kFrames; }, 20ms);
  (void)(*stream)->stop();
  ASSERT_TRUE(came) << lateness.count() << " frames\n--- the window's output:\n"
                    << qmtest::fileText(folder / "window.txt");

  const auto values = lateness.sorted();
  std::cout << "[ figure ] a screen cast frame's time behind the monotonic clock at its arrival, over "
            << values.size() << " frames: min " << milliseconds(values.front()) << " ms, median "
            << milliseconds(values[values.size() / 2]) << " ms, max " << milliseconds(values.back()) << " ms"
            << std::endl;
  // The compositor may stamp a picture with the moment it is to be shown,
  // a frame of the display ahead at most; a loaded machine may hand a frame
  // on seconds late.
  constexpr std::int64_t kAheadAtMost = 100'000'000;
  constexpr std::int64_t kBehindAtMost = 10'000'000'000;
  EXPECT_GE(values.front(), -kAheadAtMost);
  EXPECT_LE(values.back(), kBehindAtMost);
}

}  // namespace
}  // namespace platform::native
