// The screen-share recorder on the simulated desktop, in virtual time: one
// stream per recorder, moved in place for a new target; the targets
// resolved into filters, source rectangles and output sizes; frames in
// order with their statuses counted; restarts within the budget and none
// after end(); failed set-ups; the blank test-mode frames; target equality.
#include "plenum/screenshare/screen_share_recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "capture_test_support.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
using platform::ScreenRect;
using test::TestWindow;
using F = ScreenShareFrame;

constexpr char kRecorder[] = "ScreenShareRecorder";

class RecordingDelegate final : public ScreenShareDelegate, public ScreenShareNotices {
 public:
  void handleScreenBuffer(std::shared_ptr<const platform::PixelBuffer> frame, std::int64_t timestampNs,
                          std::int64_t durationNs) override {
    frames.push_back({frame, timestampNs, durationNs});
  }
  void onParticipantScreenOn(std::int64_t participantId) override { notices.push_back("on " + std::to_string(participantId)); }
  void onParticipantScreenOff(std::int64_t participantId) override {
    notices.push_back("off " + std::to_string(participantId));
  }
  struct Frame {
    std::shared_ptr<const platform::PixelBuffer> image;
    std::int64_t timestampNs, durationNs;
  };
  std::vector<Frame> frames;
  std::vector<std::string> notices;
};

class ScreenShareRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ShareableContent content;
    content.windows = {{4242, 500, "zoom", "us.zoom", "Zoom Meeting", {100, 50, 1440, 810}, true},
                       {5151, 600, "Editor", "org.editor", "notes.txt", {0, 0, 3440, 1440}, true},
                       {6161, 700, "Chat", "org.chat", "Chat", {10, 10, 400, 300}, true}};
    content.displays = {{1, {0, 0, 1920, 1080}}, {2, {1920, 0, 2560, 1440}}};
    screens().setContent(content);
  }

  std::shared_ptr<ScreenShareRecorder> recorder(bool hd = false) {
    return ScreenShareRecorder::create(environment, delegate, delegate, "meeting-1", hd);
  }
  platform::sim::Screens& screens() { return scene.desktop().screens(); }
  std::size_t lastStream() { return screens().streams().size() - 1; }
  bool logged(const std::string& line) { return scene.logged(kRecorder, line); }

  test::CaptureScene scene;
  CaptureEnvironment environment = scene.environment();
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  CaptureWindowPtr meeting = std::make_shared<TestWindow>(4242, ScreenRect{100, 50, 1440, 810});
};

TEST_F(ScreenShareRecorderTest, OneStreamFollowsTheTargetAndDeliversCompleteFramesInOrderUntilEnd) {
  auto share = recorder();
  share->start(F{F::Window{meeting}});
  share->start(F{F::WindowId{4242}});  // the same window: nothing
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(screens().streams().size(), 1u);
  auto stream = screens().streams()[0];
  EXPECT_EQ(stream.filter, (platform::ScreenCaptureFilter{platform::ScreenCaptureFilter::Kind::window, 4242, 0, {}}));
  EXPECT_EQ(stream.configuration.width, 1280);
  EXPECT_EQ(stream.configuration.height, 720);
  EXPECT_EQ(stream.configuration.maxFramesPerSecond, 20);
  EXPECT_EQ(stream.configuration.queueDepth, 8);
  EXPECT_EQ(delegate->notices, (std::vector<std::string>{"on 0"}));
  EXPECT_TRUE(logged("I Starting screen capture on Zoom Meeting ..."));
  EXPECT_TRUE(logged("D Resolution: source=1440x810 output=1280x720 hd=false"));

  // Complete frames reach the delegate in order; other statuses are counted.
  screens().deliverFrame(0, 1'000'000'000);
  platform::CapturedFrame idle;
  idle.status = platform::CapturedFrameStatus::idle;
  screens().deliver(0, idle);
  screens().deliverFrame(0, 1'050'000'000, 50'000'000);
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(delegate->frames.size(), 2u);
  EXPECT_EQ(delegate->frames[0].timestampNs, 1'000'000'000);
  EXPECT_EQ(delegate->frames[1].timestampNs, 1'050'000'000);
  EXPECT_EQ(delegate->frames[1].durationNs, 50'000'000);
  EXPECT_EQ(scene.count(kRecorder, "I Source resolution changed: 0x0 -> 1280x720"), 1u);
  scene.scheduler.advance(61s);
  screens().deliverFrame(0, 62'000'000'000);
  scene.scheduler.runUntilIdle();
  EXPECT_TRUE(logged("I Frame status summary (last 60.0s): completed=3, idle=1"));

  // Another target: screen-on again and the same stream moved in place.
  share->start(F{F::Frame{{2000, 100, 800, 600}, {std::make_shared<TestWindow>(6161, std::nullopt, "Chat")}}});
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(screens().streams().size(), 1u);
  stream = screens().streams()[0];
  ASSERT_EQ(stream.updates.size(), 1u);
  EXPECT_EQ(stream.updates[0].first,
            (platform::ScreenCaptureFilter{platform::ScreenCaptureFilter::Kind::display, 0, 2, {6161}}));
  EXPECT_EQ(stream.updates[0].second.sourceRect, (ScreenRect{80, 100, 800, 600}));
  EXPECT_EQ(delegate->notices, (std::vector<std::string>{"on 0", "on 0"}));

  // End: screen-off once, the stream stopped, late frames dropped.
  screens().deliverFrame(0, 63'000'000'000);
  share->end(true);
  share->end(true);
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(delegate->frames.size(), 4u);  // captured before end()
  EXPECT_FALSE(screens().deliverFrame(0, 64'000'000'000));
  EXPECT_EQ(screens().runningStreams(), 0);
  EXPECT_EQ(delegate->notices, (std::vector<std::string>{"on 0", "on 0", "off 0"}));
  EXPECT_TRUE(logged("I Stopping screen capture on frame CGRect(x: 2000.0, y: 100.0, width: 800.0, height: 600.0) ..."));

  // The target stays held, but after end() an equal start proceeds.
  share->start(F{F::Frame{{2000, 100, 800, 600}, {}}});
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(screens().runningStreams(), 1);
  share->end(false);
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(delegate->notices.back(), "on 0");
}

TEST_F(ScreenShareRecorderTest, TargetsResolveToTheirFilterSourceRectangleAndOutputSize) {
  struct Case {
    ScreenShareFrame frame;
    bool hd;
    platform::ScreenCaptureFilter filter;
    std::optional<ScreenRect> sourceRect;
    std::pair<int, int> output;
    std::string line;
  };
  using K = platform::ScreenCaptureFilter::Kind;
  const Case cases[] = {
      {F{F::Window{meeting}}, true, {K::window, 4242, 0, {}}, std::nullopt, {1920, 1080},
       "D Resolution: source=1440x810 output=1920x1080 hd=true"},
      // No accessibility frame: the recorder's own size.
      {F{F::Window{std::make_shared<TestWindow>(4242, std::nullopt)}}, false, {K::window, 4242, 0, {}}, std::nullopt,
       {1280, 720}, "D Resolution: source=nil (using fallback) output=1280x720 hd=false"},
      // The crop rectangle in the window's own points.
      {F{F::CroppedWindow{meeting, {300, 200, 640, 360}}}, false, {K::window, 4242, 0, {}},
       ScreenRect{200, 150, 640, 360}, {1280, 720}, "I Starting screen capture on Zoom Meeting cropped to CGRect(x: 300.0, y: 200.0, width: 640.0, height: 360.0) ..."},
      {F{F::WindowId{5151}}, false, {K::window, 5151, 0, {}}, std::nullopt, {1280, 544},
       "I Resolved window id=5151 owner=Editor bundle=org.editor title=\"notes.txt\" frame=(0.0, 0.0, 3440.0, 1440.0)"},
      // Across both displays: the first one it overlaps, in content order.
      {F{F::Frame{{1800, 0, 400, 300}, {}}}, false, {K::display, 0, 1, {}}, ScreenRect{1800, 0, 400, 300}, {1280, 720},
       "I Starting screen capture on frame CGRect(x: 1800.0, y: 0.0, width: 400.0, height: 300.0) ..."},
      {F{F::Screen{2}}, false, {K::display, 0, 2, {}}, std::nullopt, {1280, 720},
       "D Resolution: source=2560x1440 output=1280x720 hd=false"},
  };
  for (const auto& c : cases) {
    auto share = recorder(c.hd);
    share->start(c.frame);
    scene.scheduler.runUntilIdle();
    const auto stream = screens().streams().back();
    EXPECT_EQ(stream.filter, c.filter) << c.line;
    EXPECT_EQ(stream.configuration.sourceRect, c.sourceRect) << c.line;
    EXPECT_EQ(std::make_pair(stream.configuration.width, stream.configuration.height), c.output) << c.line;
    EXPECT_TRUE(logged(c.line)) << c.line;
    share->end(false);
    scene.scheduler.runUntilIdle();
  }
  EXPECT_EQ(screens().runningStreams(), 0);
}

TEST_F(ScreenShareRecorderTest, UnresolvableTargetsAndFailedSetUpsAreLoggedWithoutAStream) {
  const std::pair<ScreenShareFrame, std::string> unresolvable[] = {
      {F{F::Window{std::make_shared<TestWindow>(std::nullopt, std::nullopt)}},
       "E Could not get window id for window Zoom Meeting"},
      {F{F::Window{std::make_shared<TestWindow>(9, std::nullopt, "Gone")}}, "E Could not find shareable window Gone"},
      {F{F::WindowId{9}}, "E Could not find shareable window for windowId=9"},
      {F{F::Frame{{-500, -500, 100, 100}, {}}}, "E Could not find display for frame CGRect(x: -500.0, y: -500.0, width: 100.0, height: 100.0)"},
      {F{F::Screen{7}}, "E Could not find display for screen share display id 7"},
  };
  for (const auto& [frame, line] : unresolvable) {
    auto share = recorder();
    share->start(frame);
    share->start(frame);  // still held: an equal target does nothing
    scene.scheduler.runUntilIdle();
    EXPECT_EQ(scene.count(kRecorder, line), 1u) << line;
    // Neither a stream nor a pump runs: end() sends no screen-off.
    share->end(true);
    scene.scheduler.runUntilIdle();
  }
  EXPECT_EQ(screens().streams().size(), 0u);
  EXPECT_EQ(std::count(delegate->notices.begin(), delegate->notices.end(), "off 0"), 0);

  // A start that fails clears the target, so the same target retries.
  scene.desktop().setFailure("screenCapture.start", base::Error{"screenCapture.start", "no X server"});
  auto share = recorder();
  share->start(F{F::Screen{1}});
  scene.scheduler.runUntilIdle();
  EXPECT_TRUE(logged("E Failed to start media capture: no X server"));
  EXPECT_EQ(screens().runningStreams(), 0);
  scene.desktop().setFailure("screenCapture.start", std::nullopt);
  share->start(F{F::Screen{1}});
  scene.scheduler.runUntilIdle();
  // A new stream, not the one that never started.
  EXPECT_EQ(screens().streams().size(), 2u);
  EXPECT_EQ(screens().runningStreams(), 1);
  share->end(false);
  scene.scheduler.runUntilIdle();
}

TEST_F(ScreenShareRecorderTest, StoppedStreamsRestartWithinTheBudgetAndNeverAfterEnd) {
  auto share = recorder();
  share->start(F{F::Window{meeting}});
  scene.scheduler.runUntilIdle();
  for (int stop = 0; stop < 6; ++stop) {
    screens().stopByDesktop(lastStream(), stop == 0 ? std::nullopt
                                                    : std::optional(base::Error{"screenCapture.failed", "window gone"}));
    scene.scheduler.runUntilIdle();
    scene.scheduler.advance(2s);
  }
  EXPECT_EQ(screens().streams().size(), 6u);
  EXPECT_EQ(scene.captureServiceResets, 3);
  EXPECT_TRUE(logged("E Screen capture stream stopped without an error"));
  EXPECT_TRUE(logged("E Screen capture stream stopped with error: window gone"));
  EXPECT_TRUE(logged("E Screen capture stream stopped -- Attempting to restart capture. 5 attempts left."));
  EXPECT_TRUE(logged("E Screen capture stream stopped -- Attempting to restart capture. 1 attempts left."));
  EXPECT_TRUE(logged("E Screen capture stream stopped -- Not attempting to restart capture."));
  // Each restart is a new stream for the same window.
  EXPECT_EQ(screens().streams().back().filter.windowId, 4242u);

  // A restart pending when the share ends starts nothing.
  auto other = recorder();
  other->start(F{F::Screen{1}});
  scene.scheduler.runUntilIdle();
  screens().stopByDesktop(lastStream(), std::nullopt);
  scene.scheduler.runUntilIdle();
  other->end(true);
  scene.scheduler.advance(10s);
  EXPECT_EQ(screens().streams().size(), 7u);
  EXPECT_EQ(screens().runningStreams(), 0);
}

// Test mode is TEST_MODE under the development switch; TEST_MODE alone, a
// common name in users' environments, captures the real screen.
TEST_F(ScreenShareRecorderTest, TestModeAloneCapturesTheScreen) {
  ::setenv("TEST_MODE", "1", 1);
  auto share = recorder(true);
  share->start(F{F::Screen{1}});
  scene.scheduler.runUntilIdle();
  ::unsetenv("TEST_MODE");
  EXPECT_EQ(screens().streams().size(), 1u);
  EXPECT_FALSE(logged("I Starting synthetic screen share frame pump"));
  share->end(true);
  scene.scheduler.runUntilIdle();
}

TEST_F(ScreenShareRecorderTest, InTestModeBlankFramesOfTheOutputSizeComeEveryTenthOfASecondUntilEnd) {
  ::setenv("TEST_MODE", "1", 1);
  ::setenv("PLENUM_DESKTOP_SDK_DEV", "1", 1);
  auto share = recorder(true);
  share->start(F{F::Screen{1}});
  scene.scheduler.runUntilIdle();
  scene.scheduler.advance(300ms);
  ::unsetenv("TEST_MODE");
  ::unsetenv("PLENUM_DESKTOP_SDK_DEV");
  share->end(true);
  scene.scheduler.advance(1s);
  EXPECT_EQ(screens().streams().size(), 0u);
  ASSERT_EQ(delegate->frames.size(), 4u);
  for (std::size_t i = 0; i < delegate->frames.size(); ++i) {
    const auto& frame = delegate->frames[i];
    EXPECT_EQ(frame.image->width(), 1920);
    EXPECT_EQ(frame.image->height(), 1080);
    EXPECT_EQ(frame.durationNs, 100'000'000);
    if (i > 0) {
      EXPECT_EQ(frame.timestampNs - delegate->frames[i - 1].timestampNs, 100'000'000);
    }
    const auto* pixels = frame.image->data();
    EXPECT_TRUE(std::all_of(pixels, pixels + frame.image->bytesPerRow() * frame.image->height(),
                            [](std::uint8_t byte) { return byte == 0; }));
  }
  EXPECT_EQ(delegate->notices, (std::vector<std::string>{"on 0", "off 0"}));
  EXPECT_TRUE(logged("I Starting synthetic screen share frame pump"));
  EXPECT_TRUE(logged("I Stopping synthetic screen share frame pump"));
}

TEST(ScreenShareFrame, TargetsCompareByWindowIdRectangleAndElement) {
  auto window = std::make_shared<TestWindow>(4242, ScreenRect{0, 0, 10, 10});
  auto sameId = std::make_shared<TestWindow>(4242, std::nullopt, "Other title");
  auto noId = std::make_shared<TestWindow>(std::nullopt, std::nullopt);
  auto alsoNoId = std::make_shared<TestWindow>(std::nullopt, std::nullopt);
  const ScreenRect rect{1, 2, 3, 4};
  const std::tuple<ScreenShareFrame, ScreenShareFrame, bool> cases[] = {
      {F{F::Window{window}}, F{F::Window{sameId}}, true},
      {F{F::Window{noId}}, F{F::Window{alsoNoId}}, true},
      {F{F::Window{window}}, F{F::Window{noId}}, false},
      {F{F::Window{window}}, F{F::WindowId{4242}}, true},
      {F{F::WindowId{4242}}, F{F::Window{window}}, true},
      {F{F::WindowId{4242}}, F{F::Window{noId}}, false},
      {F{F::WindowId{1}}, F{F::WindowId{2}}, false},
      {F{F::CroppedWindow{window, rect}}, F{F::CroppedWindow{sameId, rect}}, true},
      {F{F::CroppedWindow{window, rect}}, F{F::CroppedWindow{window, {1, 2, 3, 5}}}, false},
      {F{F::CroppedWindow{window, rect}}, F{F::Window{window}}, false},
      {F{F::Frame{rect, {window}}}, F{F::Frame{rect, {window}}}, true},
      {F{F::Frame{rect, {window}}}, F{F::Frame{rect, {sameId}}}, false},
      {F{F::Frame{rect, {window}}}, F{F::Frame{rect, {}}}, false},
      {F{F::Screen{1}}, F{F::Screen{1}}, true},
      {F{F::Screen{1}}, F{F::WindowId{1}}, false},
  };
  int index = 0;
  for (const auto& [a, b, equal] : cases) EXPECT_EQ(a == b, equal) << "case " << index++;
}

}  // namespace
}  // namespace plenum
