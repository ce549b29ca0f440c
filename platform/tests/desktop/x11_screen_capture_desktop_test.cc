// X11ScreenCapture under Xvfb against a GTK test application: the window
// listed with its process and area, window, cropped-window and display
// streams at the asked size with the content placed and the pixels right,
// rising capture times at 20 frames a second at most, a stream moved to
// another window in place, and a stream whose window closes stopping on
// its own without taking the process down.
#include "platform/native/x11_screen_capture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "testing/desktop_session.h"
#include "testing/spawned_program.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

using namespace std::chrono_literals;

struct Pixel {
  int b, g, r;
  bool operator==(const Pixel&) const = default;
};

class FrameCollector {
 public:
  CapturedFrameHandler handler() {
    return [this](const CapturedFrame& frame) {
      std::lock_guard lock(mutex_);
      frames_.push_back(frame);
      changed_.notify_all();
    };
  }
  ScreenStreamStopHandler stopHandler() {
    return [this](const std::optional<base::Error>& error) {
      std::lock_guard lock(mutex_);
      stopped_ = error.value_or(base::Error{"none", "no error"});
      changed_.notify_all();
    };
  }
  // The next frame that arrives from now on.
  std::optional<CapturedFrame> next() {
    std::unique_lock lock(mutex_);
    const std::size_t seen = frames_.size();
    if (!changed_.wait_for(lock, qmtest::kStepLimit, [&] { return frames_.size() > seen; })) return std::nullopt;
    return frames_.back();
  }
  // Waits (bounded) until at least `count` frames have arrived in all.
  void waitForCount(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, qmtest::kStepLimit, [&] { return frames_.size() >= count; });
  }
  std::vector<CapturedFrame> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::optional<base::Error> waitForStop() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, qmtest::kStepLimit, [&] { return stopped_.has_value(); });
    return stopped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CapturedFrame> frames_;
  std::optional<base::Error> stopped_;
};

Pixel pixelAt(const CapturedFrame& frame, int x, int y) {
  const std::uint8_t* p = frame.image->data() + y * frame.image->bytesPerRow() + x * 4;
  return Pixel{p[0], p[1], p[2]};
}

// Waits (bounded) until a window of that title is listed and shown.
std::optional<ShareableWindow> windowTitled(X11ScreenCapture& capture, const std::string& title) {
  std::optional<ShareableWindow> found;
  qmtest::waitUntil(qmtest::kStepLimit, [&] {
    auto content = capture.shareableContent();
    if (!content) return false;
    for (const auto& window : content->windows) {
      if (window.title == title && window.onScreen && window.frame.width > 0) found = window;
    }
    return found.has_value();
  }, 50ms);
  return found;
}

// A frame showing the window's colour in its centre (the first frames of
// a new window may still be black).
std::optional<CapturedFrame> frameShowing(FrameCollector& collector, Pixel colour, int x, int y) {
  for (int attempt = 0; attempt < 60; ++attempt) {
    auto frame = collector.next();
    if (!frame) return std::nullopt;
    if (pixelAt(*frame, x, y) == colour) return frame;
  }
  return std::nullopt;
}

const std::string kWindowScript = QM_COLOUR_WINDOW;
constexpr Pixel kRed{0, 0, 255};
constexpr Pixel kBlue{255, 0, 0};
constexpr Pixel kBlack{0, 0, 0};

TEST(X11ScreenCapture, CapturesWindowsRegionsAndDisplaysAndMovesAStreamInPlace) {
  qmtest::DesktopSession session;
  X11ScreenCapture capture;
  qmtest::SpawnedProgram red(session, "/usr/bin/python3", {kWindowScript, "Meeting Window", "640", "360", "ff0000"});
  qmtest::SpawnedProgram blue(session, "/usr/bin/python3", {kWindowScript, "Other Window", "400", "300", "0000ff", "0", "800", "400"});
  auto meeting = windowTitled(capture, "Meeting Window");
  auto other = windowTitled(capture, "Other Window");
  ASSERT_TRUE(meeting && other);
  EXPECT_EQ(meeting->pid, red.pid());
  EXPECT_EQ(meeting->frame.width, 640);
  EXPECT_EQ(meeting->frame.height, 360);
  EXPECT_TRUE(meeting->onScreen);
  auto content = capture.shareableContent();
  ASSERT_TRUE(content.ok());
  ASSERT_EQ(content->displays.size(), 1u);
  EXPECT_EQ(content->displays[0].frame, (ScreenRect{0, 0, 1280, 800}));
  EXPECT_TRUE(capture.isWindowShareable(meeting->id));

  // The whole window, 16:9 like the output: it fills the frame.
  FrameCollector collector;
  ScreenCaptureFilter window{ScreenCaptureFilter::Kind::window, meeting->id, 0, {}};
  ScreenCaptureConfiguration configuration{.width = 1280, .height = 720};
  auto stream = capture.createStream(window, configuration, collector.handler(), collector.stopHandler());
  ASSERT_TRUE(stream.ok()) << stream.error().message;
  ASSERT_TRUE((*stream)->start().ok());
  auto frame = frameShowing(collector, kRed, 640, 360);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->image->width(), 1280);
  EXPECT_EQ(frame->image->height(), 720);
  EXPECT_EQ(frame->contentRect, (ScreenRect{0, 0, 1280, 720}));
  EXPECT_EQ(pixelAt(*frame, 5, 5), kRed);

  // Rising capture times on the monotonic clock, at most 20 a second. A
  // loaded machine may deliver fewer, so the count is awaited, never timed.
  const std::size_t before = collector.frames().size();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1s);
  collector.waitForCount(before + 6);
  const auto frames = collector.frames();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LE(static_cast<double>(frames.size() - before), 20 * seconds + 2);
  EXPECT_GT(frames.size() - before, 5u);
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].timestampNs, frames[i - 1].timestampNs);
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch()).count();
  EXPECT_LT(frames.back().timestampNs, now);
  EXPECT_GT(frames.back().timestampNs, now - 10'000'000'000);
  EXPECT_GT(frames.back().durationNs, 0);
  EXPECT_LE(frames.back().durationNs, 100'000'000);

  // Moved in place to the left half of the window: letterboxed.
  ScreenCaptureConfiguration cropped = configuration;
  cropped.sourceRect = ScreenRect{0, 0, 320, 360};
  ASSERT_TRUE((*stream)->update(window, cropped).ok());
  frame = frameShowing(collector, kRed, 640, 360);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->contentRect, (ScreenRect{320, 0, 640, 720}));
  EXPECT_EQ(pixelAt(*frame, 100, 360), kBlack);

  // Moved to the other window.
  ScreenCaptureFilter otherWindow{ScreenCaptureFilter::Kind::window, other->id, 0, {}};
  ASSERT_TRUE((*stream)->update(otherWindow, configuration).ok());
  ASSERT_TRUE(frameShowing(collector, kBlue, 640, 360).has_value());
  ASSERT_TRUE((*stream)->stop().ok());

  // A region of the display: the meeting window's area in it.
  FrameCollector region;
  ScreenCaptureFilter display{ScreenCaptureFilter::Kind::display, 0, content->displays[0].id, {}};
  ScreenCaptureConfiguration area = configuration;
  area.sourceRect = meeting->frame;
  auto displayStream = capture.createStream(display, area, region.handler(), region.stopHandler());
  ASSERT_TRUE(displayStream.ok());
  ASSERT_TRUE((*displayStream)->start().ok());
  frame = frameShowing(region, kRed, 640, 360);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->contentRect, (ScreenRect{0, 0, 1280, 720}));
  EXPECT_TRUE((*displayStream)->stop().ok());

  // Unknown windows and displays are refused at start.
  auto missing = capture.createStream({ScreenCaptureFilter::Kind::window, 12345, 0, {}}, configuration,
                                      collector.handler(), collector.stopHandler());
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE((*missing)->start().ok());
}

TEST(X11ScreenCapture, AStreamWhoseWindowClosesStopsOnItsOwnAndTheProcessLivesOn) {
  qmtest::DesktopSession session;
  X11ScreenCapture capture;
  auto window = std::make_unique<qmtest::SpawnedProgram>(
      session, "/usr/bin/python3", std::vector<std::string>{kWindowScript, "Closing Window", "320", "240", "ff0000"});
  auto closing = windowTitled(capture, "Closing Window");
  ASSERT_TRUE(closing.has_value());
  FrameCollector collector;
  auto stream = capture.createStream({ScreenCaptureFilter::Kind::window, closing->id, 0, {}},
                                     ScreenCaptureConfiguration{.width = 640, .height = 480}, collector.handler(),
                                     collector.stopHandler());
  ASSERT_TRUE(stream.ok());
  ASSERT_TRUE((*stream)->start().ok());
  ASSERT_TRUE(frameShowing(collector, kRed, 320, 240).has_value());
  window.reset();
  auto stopped = collector.waitForStop();
  ASSERT_TRUE(stopped.has_value()) << "the stream did not notice its window went away";
  EXPECT_EQ(stopped->code, "screenCapture.failed");
  ASSERT_TRUE((*stream)->stop().ok());
}

TEST(X11ScreenCapture, ADisplayTellsTheColourAtItsOrigin) {
  // No window manager: nothing frames the window placed at the origin.
  qmtest::DesktopSession session({.windowManager = false});
  X11ScreenCapture capture;
  qmtest::SpawnedProgram green(session, "/usr/bin/python3",
                               {kWindowScript, "Border Window", "200", "100", "97bf47", "0", "0", "0"});
  ASSERT_TRUE(windowTitled(capture, "Border Window"));
  auto content = capture.shareableContent();
  ASSERT_TRUE(content.ok() && !content->displays.empty());
  const auto display = content->displays[0].id;
  const ScreenColour expected{151, 191, 71};
  std::optional<ScreenColour> seen;
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    auto colour = capture.displayOriginColour(display);
    ASSERT_TRUE(colour.ok()) << colour.error().message;
    seen = *colour;
    if (seen == expected) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(capture.displayOriginColour(display + 1000).ok());
}

}  // namespace
}  // namespace platform::native
