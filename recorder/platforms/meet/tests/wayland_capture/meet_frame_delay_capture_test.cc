// The Meet frame delay on the frames of a Wayland desktop's real captures
// (headless mutter with XWayland and PipeWire): the delay tells frames
// captured before a return to the Meet tab from those captured after it by
// their capture times, against the monotonic clock of the return. Whatever
// clock a capture pipeline would take (PipeWire's source offers one of its
// own; an X11 window's pipeline would take the process's default system
// clock, here replaced by one far from the monotonic clock), frames that
// arrived before the return leave black, however late they reach the
// delay, and the frames captured well after it leave as captured.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/serial_queue.h"
#include "offset_clock.h"
#include "platform/native/wayland_screen_capture.h"
#include "plenum/meet/google_meet_frame_delay.h"
#include "testing/desktop_session.h"
#include "testing/pipewire_service.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

// What left the delay, in order: 'o' as captured, 'b' black.
class LeftFrames final : public GoogleMeetFrameDelay::Output {
 public:
  bool routesVideo() const override { return true; }
  void sendMixedVideo(const VideoFrame& frame, std::int64_t timestampNs, std::int64_t) override {
    const bool black = std::all_of(frame.baseAddress, frame.baseAddress + frame.height * frame.bytesPerRow,
                                   [](std::uint8_t byte) { return byte == 0; });
    std::lock_guard lock(mutex_);
    left_ += black ? 'b' : 'o';
    inOrder_ = inOrder_ && timestampNs > lastNs_;
    lastNs_ = timestampNs;
  }
  std::string left() {
    std::lock_guard lock(mutex_);
    return left_;
  }
  bool inCaptureOrder() {
    std::lock_guard lock(mutex_);
    return inOrder_;
  }

 private:
  std::mutex mutex_;
  std::string left_;
  std::int64_t lastNs_ = -1;
  bool inOrder_ = true;
};

// The frames a stream delivered, kept until the test hands them to the
// delay, so that frames can reach it late, as from a loaded capture.
class ArrivingFrames {
 public:
  struct Frame {
    HeldVideoFrame frame;
    std::int64_t timestampNs;
    std::int64_t durationNs;
  };

  platform::CapturedFrameHandler handler() {
    return [this](const platform::CapturedFrame& captured) {
      if (captured.status != platform::CapturedFrameStatus::complete || !captured.image) return;
      auto held = HeldVideoFrame::of(captured.image);
      if (!held) return;
      std::lock_guard lock(mutex_);
      waiting_.push_back({std::move(*held), captured.timestampNs, captured.durationNs});
      arrived_.notify_all();
    };
  }
  // Waits (bounded) until `count` frames wait.
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, qmtest::kStepLimit, [&] { return waiting_.size() >= count; });
  }
  // Up to `count` waiting frames, the oldest first.
  std::vector<Frame> take(std::size_t count) {
    std::lock_guard lock(mutex_);
    std::vector<Frame> taken;
    while (!waiting_.empty() && taken.size() < count) {
      taken.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    return taken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Frame> waiting_;
};

enum class Road { x11Window, screenCast };

class MeetFrameDelayOnCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    gst_init(nullptr, nullptr);
    ASSERT_TRUE(pipewire.ready()) << pipewire.log();
  }
  void TearDown() override { gst_system_clock_set_default(nullptr); }

  platform::ScreenCaptureFilter filterFor(Road road) {
    platform::ScreenCaptureFilter filter;
    std::optional<platform::ShareableContent> content;
    EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
      auto listed = capture.shareableContent();
      if (!listed) return false;
      content = *listed;
      for (const auto& window : content->windows) {
        if (window.title == "Meet Call" && window.onScreen) filter.windowId = window.id;
      }
      return filter.windowId != 0 && !content->displays.empty();
    })) << "the call's window is not listed";
    if (road == Road::screenCast && content && !content->displays.empty()) {
      filter.kind = platform::ScreenCaptureFilter::Kind::display;
      filter.displayId = content->displays.front().id;
      filter.windowId = 0;
    }
    return filter;
  }

  qmtest::DesktopSession session{{.compositor = qmtest::DesktopSession::Compositor::mutter}};
  qmtest::TempDir folder;
  qmtest::PipeWireService pipewire{session, folder.path()};
  // The call's window, an X11 client of XWayland, and a native Wayland
  // window whose picture moves all the time, so that the compositor's
  // screen cast sends frames as they are drawn.
  qmtest::SpawnedProgram callWindow{session, "/usr/bin/python3",
                                    std::vector<std::string>{QM_COLOUR_WINDOW, "Meet Call", "320", "200", "ff0000"},
                                    std::map<std::string, std::string>{{"GDK_BACKEND", "x11"}},
                                    folder / "call.txt"};
  qmtest::SpawnedProgram movingWindow{
      session, "/usr/bin/gst-launch-1.0",
      std::vector<std::string>{"-q", "videotestsrc", "is-live=true", "pattern=ball", "!",
                               "video/x-raw,width=320,height=200,framerate=30/1", "!", "waylandsink"},
      {}, folder / "moving.txt"};
  platform::native::WaylandScreenCapture capture{{.service = platform::native::WaylandScreenCapture::Service::compositor}};
};

TEST_F(MeetFrameDelayOnCapture, FramesCapturedBeforeAReturnLeaveBlackAndThoseWellAfterItAsCaptured) {
  const struct {
    const char* name;
    Road road;
    std::optional<qmtest::OffsetClock> defaultClock;
  } cases[] = {
      {"an XWayland window, the default clock behind the monotonic one", Road::x11Window,
       qmtest::OffsetClock::behind},
      {"an XWayland window, the default clock hours ahead", Road::x11Window, qmtest::OffsetClock::hoursAhead},
      {"the display's screen cast, PipeWire's clock offered", Road::screenCast, std::nullopt},
  };
  // Frames before the Meet tab is left (past a capture's first second), in
  // another tab, arrived before the return and handed on after it, and
  // after it, of which the last ones were surely captured after it. A
  // loaded desktop can stall the picture for a second or more; the capture
  // then hands on copies of the last frame it had, stamped before the
  // return, which rightly leave black: frames after the return go on, up to
  // kMostAfter, until the last kSurelyAfter left as captured.
  constexpr std::size_t kBefore = 20, kAway = 8, kInFlight = 4, kAfter = 40, kSurelyAfter = 10, kMostAfter = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GstClock* clock = c.defaultClock ? qmtest::makeOffsetClock(*c.defaultClock) : nullptr;
    gst_system_clock_set_default(clock);
    if (clock) gst_object_unref(clock);

    ArrivingFrames arriving;
    auto stream = capture.createStream(filterFor(c.road), platform::ScreenCaptureConfiguration{.width = 320, .height = 200},
                                       arriving.handler(), [](const std::optional<base::Error>&) {});
    ASSERT_TRUE(stream.ok()) << stream.error().message;
    const auto started = (*stream)->start();
    ASSERT_TRUE(started.ok()) << started.error().message << "\n" << pipewire.log();

    auto queue = std::make_shared<base::SerialQueue>("meet-frame-delay-test");
    auto output = std::make_shared<LeftFrames>();
    auto delay = GoogleMeetFrameDelay::create(
        queue, output,
        PlenumLogger(std::make_shared<LogContext>(nullptr, nullptr), std::string(kPlenumSubsystem),
                     "GoogleMeetMeetingRecorder"));
    auto handOn = [&](std::size_t count) {
      EXPECT_TRUE(arriving.waitFor(count)) << "the capture's frames stopped";
      for (auto& frame : arriving.take(count)) delay->push(std::move(frame.frame), frame.timestampNs, frame.durationNs);
    };
    handOn(kBefore);
    delay->tabVisibilityChanged(false);
    handOn(kAway);
    // Frames that arrived, and so were captured, before the return; handed
    // on after it.
    ASSERT_TRUE(arriving.waitFor(kInFlight)) << "the capture's frames stopped";
    auto inFlight = arriving.take(SIZE_MAX);
    delay->tabVisibilityChanged(true);
    for (auto& frame : inFlight) delay->push(std::move(frame.frame), frame.timestampNs, frame.durationNs);
    const std::size_t held = inFlight.size();
    std::size_t after = kAfter;
    handOn(after);
    auto lastLeftAsCaptured = [&] {
      // All but the frames the delay holds back have left.
      const std::size_t leaving = kBefore + kAway + held + after - GoogleMeetFrameDelay::kCapacity;
      qmtest::waitUntil(std::chrono::seconds(10), [&] { return output->left().size() >= leaving; });
      const std::string left = output->left();
      return left.size() >= kSurelyAfter && left.ends_with(std::string(kSurelyAfter, 'o'));
    };
    for (; after < kMostAfter && !lastLeftAsCaptured(); after += kSurelyAfter) handOn(kSurelyAfter);
    delay->drain();
    (void)(*stream)->stop();
    queue->shutdown();

    const std::string left = output->left();
    std::cout << "[ left ] " << c.name << ": " << left << std::endl;
    ASSERT_EQ(left.size(), kBefore + kAway + held + after) << left;
    EXPECT_TRUE(output->inCaptureOrder()) << left;
    EXPECT_EQ(left.substr(kBefore, kAway + held), std::string(kAway + held, 'b'))
        << "a frame that arrived before the return left as captured: " << left;
    EXPECT_EQ(left.substr(left.size() - kSurelyAfter), std::string(kSurelyAfter, 'o'))
        << "frames captured well after the return left black: " << left;
  }
}

}  // namespace
}  // namespace plenum
