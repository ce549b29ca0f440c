// The screen-share recorder under Xvfb against GTK test applications (the
// window list front to back first): a
// window by its id, then a region of the display, then part of a window,
// each followed in place with frames in order and rising capture times,
// and nothing captured after end() delivered.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/child_process.h"
#include "desktop/listed_window.h"
#include "platform/native/x11_screen_capture.h"
#include "plenum/screenshare/screen_share_recorder.h"
#include "testing/desktop_session.h"
#include "testing/spawned_program.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
using F = ScreenShareFrame;

class Collector final : public ScreenShareDelegate, public ScreenShareNotices {
 public:
  void handleScreenBuffer(std::shared_ptr<const platform::PixelBuffer> frame, std::int64_t timestampNs,
                          std::int64_t) override {
    std::lock_guard lock(mutex_);
    const std::uint8_t* centre = frame->data() + (frame->height() / 2) * frame->bytesPerRow() + frame->width() * 2;
    if (timestampNs <= lastTimestamp_) outOfOrder_ = true;
    lastTimestamp_ = timestampNs;
    last_ = {frame->width(), frame->height(), centre[0], centre[2]};
    ++frames_;
    changed_.notify_all();
  }
  void onParticipantScreenOn(std::int64_t) override { notice("on"); }
  void onParticipantScreenOff(std::int64_t) override { notice("off"); }

  struct Frame {
    int width = 0, height = 0;
    int blue = 0, red = 0;
  };
  // Waits until a frame shows mostly red (or blue) in its centre.
  std::optional<Frame> waitForColour(bool red) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, qmtest::kStepLimit, [&] {
          return frames_ > 0 && (red ? last_.red > 200 && last_.blue < 50 : last_.blue > 200 && last_.red < 50);
        })) {
      return std::nullopt;
    }
    return last_;
  }
  std::int64_t lastTimestamp() {
    std::lock_guard lock(mutex_);
    return lastTimestamp_;
  }
  bool inOrder() {
    std::lock_guard lock(mutex_);
    return !outOfOrder_;
  }
  std::vector<std::string> notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }

 private:
  void notice(std::string text) {
    std::lock_guard lock(mutex_);
    notices_.push_back(std::move(text));
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  Frame last_;
  int frames_ = 0;
  std::int64_t lastTimestamp_ = 0;
  bool outOfOrder_ = false;
  std::vector<std::string> notices_;
};

// Waits up to 5 s until window `first` is listed before window `second`.
bool listedBefore(platform::ScreenCapture& capture, std::uint32_t first, std::uint32_t second) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (auto content = capture.shareableContent()) {
      std::vector<std::uint32_t> ids;
      for (const auto& window : content->windows) ids.push_back(window.id);
      auto a = std::find(ids.begin(), ids.end(), first), b = std::find(ids.begin(), ids.end(), second);
      if (a != ids.end() && b != ids.end() && a < b) return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(ScreenShareDesktop, FollowsAWindowARegionAndPartOfAWindowUntilEnd) {
  qmtest::DesktopSession::Options desktopOptions;
  desktopOptions.screen = "1920x1200x24";
  qmtest::DesktopSession session(desktopOptions);
  CaptureEnvironment environment;
  environment.logContext = std::make_shared<LogContext>(nullptr, nullptr);
  environment.screen = std::make_shared<platform::native::X11ScreenCapture>();
  qmtest::SpawnedProgram red(session, "/usr/bin/python3", {QM_COLOUR_WINDOW, "Meeting", "960", "540", "ff0000"});
  auto meeting = test::shownWindow(*environment.screen, "Meeting");
  qmtest::SpawnedProgram blue(session, "/usr/bin/python3",
                              {QM_COLOUR_WINDOW, "Slides", "640", "480", "0000ff", "0", "1100", "600"});
  auto slides = test::shownWindow(*environment.screen, "Slides");
  ASSERT_TRUE(meeting && slides);
  // The window list goes front to back: a raised window comes first.
  for (const auto& [top, below] : {std::pair{*meeting, *slides}, std::pair{*slides, *meeting}}) {
    auto raised = base::ChildProcess::run({"/usr/bin/xdotool", {"windowraise", std::to_string(top.id)}});
    ASSERT_TRUE(raised.ok() && raised->succeeded());
    EXPECT_TRUE(listedBefore(*environment.screen, top.id, below.id)) << top.title << " is not listed first";
  }

  auto collector = std::make_shared<Collector>();
  auto recorder = ScreenShareRecorder::create(environment, collector, collector, "meeting-1", false);
  recorder->start(F{F::WindowId{meeting->id}});
  auto frame = collector->waitForColour(true);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 1280);  // a 16:9 window: 1280 x 720
  EXPECT_EQ(frame->height, 720);

  // A region of the display inside the blue window, in screen points.
  const auto& s = slides->frame;
  recorder->start(F{F::Frame{{s.x + 40, s.y + 40, s.width - 80, s.height - 80}, {}}});
  ASSERT_TRUE(collector->waitForColour(false));

  // Part of the red window, by its element and a rectangle in screen points.
  const auto& m = meeting->frame;
  recorder->start(F{F::CroppedWindow{std::make_shared<test::ListedWindow>(*meeting), {m.x + 100, m.y + 100, 400, 300}}});
  ASSERT_TRUE(collector->waitForColour(true));
  EXPECT_TRUE(collector->inOrder());

  // Nothing captured after end() is delivered.
  const std::int64_t endedAt = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
  recorder->end(true);
  std::this_thread::sleep_for(1s);
  EXPECT_LE(collector->lastTimestamp(), endedAt);
  EXPECT_EQ(collector->notices(), (std::vector<std::string>{"on", "on", "on", "off"}));
}

}  // namespace
}  // namespace plenum
