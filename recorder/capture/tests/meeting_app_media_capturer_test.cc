// The meeting-window capturer on the simulated desktop, in virtual time:
// output sizes, frames and audio in order until end(), the first-frame
// watchdog and restarts (old streams stopped, stale frames dropped), window
// updates, sharing refusals, and the content placement.
#include "plenum/capture/meeting_app_media_capturer.h"

#include <gtest/gtest.h>

#include "capture_test_support.h"
#include "plenum/capture/capture_restarts.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
using platform::ScreenRect;

using test::TestWindow;

class RecordingDelegate final : public MeetingAppMediaCapturerDelegate {
 public:
  void handleMixedVideoBuffer(std::shared_ptr<const platform::PixelBuffer> frame, std::int64_t timestampNs,
                              std::int64_t) override {
    frames.push_back({frame->width(), frame->height(), timestampNs});
  }
  void handleSpeakerAudioBuffer(AudioPCMBufferLeasePtr lease, std::int64_t timestampNs, std::int64_t) override {
    audio.push_back(timestampNs);
    lease->release();
  }
  void updateMixedContentPlacement(const std::optional<MixedContentPlacement>& placement) override {
    placements.push_back(placement);
  }
  struct Frame {
    int width, height;
    std::int64_t timestampNs;
  };
  std::vector<Frame> frames;
  std::vector<std::int64_t> audio;
  std::vector<std::optional<MixedContentPlacement>> placements;
};

constexpr char kActor[] = "MeetingAppMediaCapturerActor";

class MeetingAppMediaCapturerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& audio = scene.desktop().audioDevices();
    audio.addSource({3, "speakers.monitor", "Monitor", 48000, 2, true});
    audio.setDefaultOutput("speakers.monitor");
    scene.desktop().screens().addWindow({4242, 500, "zoom", "zoom", "Zoom Meeting", {0, 0, 1440, 810}, true});
    scene.desktop().screens().addWindow({5151, 500, "zoom", "zoom", "Zoom", {0, 0, 3440, 1440}, true});
  }

  std::unique_ptr<MeetingAppMediaCapturer> capturer(CaptureWindowPtr window, bool hd = false) {
    return std::make_unique<MeetingAppMediaCapturer>(environment, std::move(window), delegate, "meeting-1", hd, true);
  }
  // The lines without their "[instance id] " prefix.
  std::vector<std::string> lines() {
    std::vector<std::string> result;
    for (auto line : scene.lines(kActor)) {
      auto close = line.find("] ");
      result.push_back(line.substr(0, 2) + (close == std::string::npos ? line.substr(2) : line.substr(close + 2)));
    }
    return result;
  }
  bool logged(const std::string& line) {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // The capturer's video reports, in order: "delivering" or "failed: why".
  void reportTo(MeetingAppMediaCapturer& capture) {
    capture.setVideoReports({[this] { reports.push_back("delivering"); },
                             [this](const std::string& reason) { reports.push_back("failed: " + reason); }});
  }
  platform::sim::Screens& screens() { return scene.desktop().screens(); }
  std::size_t lastStream() { return screens().streams().size() - 1; }

  test::CaptureScene scene;
  CaptureEnvironment environment = scene.environment();
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  CaptureWindowPtr meeting = std::make_shared<TestWindow>(4242, ScreenRect{100, 50, 1440, 810});
  std::vector<std::string> reports;
};

TEST_F(MeetingAppMediaCapturerTest, CapturesTheWindowAndTheComputersAudioInOrderUntilEnd) {
  auto capture = capturer(meeting);
  capture->start();
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(screens().runningStreams(), 1);
  const auto stream = screens().streams().front();
  EXPECT_EQ(stream.filter.windowId, 4242u);
  EXPECT_EQ(stream.configuration.width, 1280);
  EXPECT_EQ(stream.configuration.height, 720);
  EXPECT_EQ(stream.configuration.maxFramesPerSecond, 20);
  EXPECT_EQ(stream.configuration.queueDepth, 8);
  EXPECT_FALSE(stream.configuration.showsCursor);
  EXPECT_EQ(scene.desktop().audioDevices().runningStreams("speakers.monitor"), 1);
  EXPECT_TRUE(logged("D Resolution: source=1440.0x810.0 output=1280x720 hd=false"));
  EXPECT_TRUE(logged("I Started video capture on Zoom Meeting ..."));

  for (int i = 0; i < 3; ++i) {
    screens().deliverFrame(0, 1'000'000'000 + i * 50'000'000);
    scene.desktop().audioDevices().deliver("speakers.monitor", std::vector<float>(480, 0.1f),
                                           1'000'000'000 + i * 10'000'000);
  }
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(delegate->frames.size(), 3u);
  EXPECT_EQ(delegate->frames[2].timestampNs, 1'100'000'000);
  EXPECT_EQ(delegate->frames[0].width, 1280);
  EXPECT_EQ(delegate->audio, (std::vector<std::int64_t>{1'000'000'000, 1'010'000'000, 1'020'000'000}));
  EXPECT_TRUE(logged("I Source resolution changed: 0x0 -> 1280x720"));

  // Already on their way when end() comes: not delivered.
  screens().deliverFrame(0, 2'000'000'000);
  capture->end();
  scene.scheduler.advance(10s);
  EXPECT_EQ(delegate->frames.size(), 3u);
  EXPECT_EQ(screens().runningStreams(), 0);
  EXPECT_EQ(scene.desktop().audioDevices().runningStreams("speakers.monitor"), 0);
  EXPECT_TRUE(logged("I Stopping recorder for meeting Zoom Meeting..."));

  // Output sizes: high resolution, an ultra-wide window, no frame at all.
  const std::pair<CaptureWindowPtr, bool> windows[] = {
      {meeting, true},
      {std::make_shared<TestWindow>(5151, ScreenRect{0, 0, 3440, 1440}), false},
      {std::make_shared<TestWindow>(4242, std::nullopt), false},
  };
  const std::pair<int, int> sizes[] = {{1920, 1080}, {1280, 544}, {1280, 720}};
  for (int i = 0; i < 3; ++i) {
    auto other = capturer(windows[i].first, windows[i].second);
    other->start();
    scene.scheduler.runUntilIdle();
    auto configuration = screens().streams().back().configuration;
    EXPECT_EQ(std::make_pair(configuration.width, configuration.height), sizes[i]) << i;
    other->end();
  }
  EXPECT_TRUE(logged("D Resolution: source=nil (using fallback) output=1280x720 hd=false"));
}

// A queue that falls behind: the audio buffers the hand-off cannot hold
// are dropped, and the log says so.
TEST_F(MeetingAppMediaCapturerTest, AudioBuffersBeyondTheHandOffBoundAreDroppedWithALine) {
  auto capture = capturer(meeting);
  capture->start();
  scene.scheduler.runUntilIdle();
  for (std::size_t i = 0; i < test::kOverfullDeliveries; ++i) {
    scene.desktop().audioDevices().deliver("speakers.monitor", std::vector<float>(480, 0.1f),
                                           static_cast<std::int64_t>(i));
  }
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(delegate->audio.size(), 256u);
  EXPECT_EQ(test::dropLines(lines()), test::expectedDropLines("LoopbackAudioStream"));
  capture->end();
}

TEST_F(MeetingAppMediaCapturerTest, WithoutAWindowIdOrAShareableWindowOnlyTheAudioRuns) {
  auto noId = capturer(std::make_shared<TestWindow>(std::nullopt, std::nullopt));
  noId->start();
  scene.scheduler.runUntilIdle();
  EXPECT_TRUE(logged("E Could not get window id for window Zoom Meeting isValid: false -- This should never happen."));
  EXPECT_EQ(screens().streams().size(), 0u);
  EXPECT_EQ(scene.desktop().audioDevices().runningStreams("speakers.monitor"), 1);
  noId->end();

  screens().setNotShareable(4242);
  auto hidden = capturer(meeting);
  hidden->start();
  scene.scheduler.runUntilIdle();
  EXPECT_TRUE(logged("I Skipping non-shareable window (sharingState=None) title=Zoom Meeting"));
  EXPECT_EQ(screens().streams().size(), 0u);
  EXPECT_FALSE(MeetingAppMediaCapturer::isWindowShareable(*meeting, *environment.screen));
  EXPECT_TRUE(MeetingAppMediaCapturer::isWindowShareable(TestWindow(std::nullopt, std::nullopt), *environment.screen));
  hidden->end();

  // No output to capture: nothing starts.
  scene.desktop().audioDevices().setDefaultOutput(std::nullopt);
  auto silent = capturer(meeting);
  silent->start();
  scene.scheduler.runUntilIdle();
  EXPECT_TRUE(logged("E Failed to start loopback audio capture: Could not find the default output for loopback "
                     "audio capture"));
  silent->end();
}

TEST_F(MeetingAppMediaCapturerTest, ASilentOrStoppedVideoStreamIsStoppedAndRestartedWithinItsBudget) {
  auto capture = capturer(meeting);
  capture->start();
  scene.scheduler.runUntilIdle();
  // No frame within 5 s: the silent stream is stopped, a new one 2 s later.
  scene.scheduler.advance(5s);
  EXPECT_TRUE(logged("E No video frames received in the first 5 seconds -- Restarting capture."));
  EXPECT_TRUE(logged("E Video stream stopped -- Attempting to restart capture. 5 attempts left."));
  EXPECT_EQ(screens().runningStreams(), 0);
  scene.scheduler.advance(2s);
  ASSERT_EQ(screens().streams().size(), 2u);
  EXPECT_EQ(screens().runningStreams(), 1);
  EXPECT_EQ(scene.desktop().audioDevices().streams().size(), 1u);  // the audio stream was left alone

  // A frame of the old stream is dropped; the new stream's frames count.
  screens().deliver(0, platform::CapturedFrame{});
  screens().deliverFrame(1, 7'000'000'000);
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(delegate->frames.size(), 1u);
  EXPECT_EQ(delegate->frames[0].timestampNs, 7'000'000'000);
  scene.scheduler.advance(10s);  // frames came: the watchdog stays quiet
  EXPECT_EQ(screens().streams().size(), 2u);

  // The desktop stops it: restarts until the budget is spent; the capture
  // service is reset before the last three.
  for (int stop = 0; stop < 5; ++stop) {
    screens().stopByDesktop(lastStream(), base::Error{"screenCapture.failed", "window gone"});
    scene.scheduler.runUntilIdle();
    scene.scheduler.advance(2s);
    screens().deliverFrame(lastStream(), 0);
    scene.scheduler.runUntilIdle();
  }
  EXPECT_EQ(screens().streams().size(), 6u);
  EXPECT_EQ(scene.captureServiceResets, 3);
  EXPECT_TRUE(logged("E Video stream stopped with error: window gone"));
  EXPECT_TRUE(logged("E Video stream stopped -- Not attempting to restart capture."));
  capture->end();
  // A watchdog or restart pending at end() never starts anything.
  scene.scheduler.advance(30s);
  EXPECT_EQ(screens().streams().size(), 6u);
}

// What the video reports: delivering only once a complete frame reached the
// delegate; every start that cannot capture reports why and is tried again
// by the watchdog, within the budget.
TEST_F(MeetingAppMediaCapturerTest, VideoIsReportedDeliveringOnlyFromItsFirstFrameAndEveryFailureIsReported) {
  auto capture = capturer(meeting);
  reportTo(*capture);
  capture->start();
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(screens().runningStreams(), 1);
  screens().deliver(0, platform::CapturedFrame{.status = platform::CapturedFrameStatus::idle});
  scene.scheduler.runUntilIdle();
  EXPECT_TRUE(reports.empty());  // a stream that runs but shows nothing yet
  screens().deliverFrame(0, 1'000'000'000);
  screens().deliverFrame(0, 1'050'000'000);
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(reports, (std::vector<std::string>{"delivering"}));
  capture->end();

  // No window id, a stream that cannot start, a silent stream: each is a
  // reported failure, and the watchdog starts the capture again.
  struct Case {
    const char* name;
    CaptureWindowPtr window;
    std::string failure;
    std::string reason;
  };
  const Case cases[] = {
      {"no window id", std::make_shared<TestWindow>(std::nullopt, std::nullopt), "",
       "Could not get window id for window Zoom Meeting isValid: false -- This should never happen."},
      {"not listed", std::make_shared<TestWindow>(777, std::nullopt), "",
       "Could not find shareable window Zoom Meeting -- This should never happen."},
      {"cannot start", meeting, "screenCapture.start", "Failed to start video capture: no portal"},
      {"silent", meeting, "", "No video frames received in the first 5 seconds -- Restarting capture."},
  };
  for (const auto& c : cases) {
    reports.clear();
    if (!c.failure.empty()) scene.desktop().setFailure(c.failure, base::Error{"screenCapture.failed", "no portal"});
    const auto before = screens().streams().size();
    auto failing = capturer(c.window);
    reportTo(*failing);
    failing->start();
    scene.scheduler.runUntilIdle();
    scene.scheduler.advance(5s);
    ASSERT_FALSE(reports.empty()) << c.name;
    EXPECT_EQ(reports.front(), "failed: " + c.reason) << c.name;
    EXPECT_TRUE(logged("E Video stream stopped -- Attempting to restart capture. 5 attempts left.")) << c.name;
    scene.desktop().setFailure("screenCapture.start", std::nullopt);
    scene.scheduler.advance(2s);  // the restart
    if (c.window == meeting) {
      EXPECT_EQ(screens().runningStreams(), 1) << c.name;
      screens().deliverFrame(lastStream(), 9'000'000'000);
      scene.scheduler.runUntilIdle();
      EXPECT_EQ(reports.back(), "delivering") << c.name;
    } else {
      EXPECT_EQ(screens().streams().size(), before) << c.name;
      EXPECT_EQ(std::count(reports.begin(), reports.end(), "delivering"), 0) << c.name;
    }
    failing->end();
  }
}

// On a desktop whose windows have no ids (Wayland), the window is captured
// by what accessibility tells of it; it needs no listing by id.
TEST_F(MeetingAppMediaCapturerTest, AWindowWithoutIdIsCapturedByItsDescriptionWhereTheDesktopCan) {
  screens().setCapturesDescribedWindows(true);
  auto capture = capturer(std::make_shared<TestWindow>(std::nullopt, ScreenRect{10, 20, 1440, 810}, "Meet - call"));
  capture->start();
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(screens().runningStreams(), 1);
  const auto filter = screens().streams().front().filter;
  EXPECT_EQ(filter.windowId, 0u);
  ASSERT_TRUE(filter.describedWindow);
  EXPECT_EQ(*filter.describedWindow, (platform::DescribedWindow{0, "Meet - call", ScreenRect{10, 20, 1440, 810}}));
  EXPECT_TRUE(logged("I Capturing window Meet - call through the desktop's screen-cast service"));
  capture->end();
}

// Where the desktop asks the user what to share, the capturer's queue goes
// on serving while the question is open; the capture goes on with the
// answer: allowed, it runs and is watched; refused, the failure is reported
// and the user is not asked again; an end() meanwhile withdraws the question.
TEST_F(MeetingAppMediaCapturerTest, WhileTheDesktopAsksTheUserTheQueueServesOnAndTheCaptureFollowsTheAnswer) {
  screens().setAsksBeforeStart(true);

  // Allowed after a long while: no watchdog ran meanwhile.
  auto capture = capturer(meeting);
  reportTo(*capture);
  capture->start();
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(screens().streams().size(), 1u);
  EXPECT_TRUE(screens().streams()[0].awaitingAnswer);
  scene.scheduler.advance(100s);
  capture->updateWindow(meeting);  // the queue serves
  scene.scheduler.runUntilIdle();
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(screens().streams().size(), 1u);
  EXPECT_FALSE(logged("I Started video capture on Zoom Meeting ..."));
  ASSERT_TRUE(screens().answerStart(0, true));
  scene.scheduler.runUntilIdle();
  EXPECT_TRUE(logged("I Started video capture on Zoom Meeting ..."));
  EXPECT_EQ(screens().runningStreams(), 1);
  screens().deliverFrame(0, 1'000'000'000);
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(reports, (std::vector<std::string>{"delivering"}));
  capture->end();

  // Refused: reported once, and nobody asks again.
  reports.clear();
  auto refused = capturer(meeting);
  reportTo(*refused);
  refused->start();
  scene.scheduler.runUntilIdle();
  ASSERT_TRUE(screens().answerStart(lastStream(), false));
  scene.scheduler.runUntilIdle();
  scene.scheduler.advance(60s);
  EXPECT_EQ(reports,
            (std::vector<std::string>{"failed: Failed to start video capture: The user did not allow the screen to be shared"}));
  EXPECT_EQ(screens().streams().size(), 2u);
  EXPECT_EQ(screens().runningStreams(), 0);
  refused->end();

  // Ended while the question is open: it is withdrawn, nothing starts.
  reports.clear();
  auto ended = capturer(meeting);
  reportTo(*ended);
  ended->start();
  scene.scheduler.runUntilIdle();
  ended->end();
  scene.scheduler.advance(60s);
  EXPECT_FALSE(screens().streams().back().awaitingAnswer);
  EXPECT_FALSE(screens().answerStart(lastStream(), true));
  EXPECT_EQ(screens().streams().size(), 3u);
  EXPECT_EQ(screens().runningStreams(), 0);
  EXPECT_TRUE(reports.empty());
}

TEST_F(MeetingAppMediaCapturerTest, AWindowUpdateRestartsTheVideoOnceAndLeavesTheAudio) {
  auto capture = capturer(meeting);
  capture->start();
  scene.scheduler.runUntilIdle();
  capture->updateWindow(meeting);  // the same element: nothing
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(screens().streams().size(), 1u);
  capture->updateWindow(std::make_shared<TestWindow>(5151, ScreenRect{0, 0, 3440, 1440}, "Zoom"));
  capture->updateWindow(std::make_shared<TestWindow>(5151, ScreenRect{0, 0, 3440, 1440}, "Zoom"));
  scene.scheduler.runUntilIdle();
  // Two updates in a row: each stops the running stream before starting one.
  EXPECT_EQ(screens().runningStreams(), 1);
  EXPECT_EQ(screens().streams().back().filter.windowId, 5151u);
  EXPECT_TRUE(logged("I Updating window for meeting Zoom Meeting..."));
  EXPECT_EQ(scene.desktop().audioDevices().streams().size(), 1u);
  capture->end();
}

// Each video start (the first, a watchdog's restart, a window update)
// carries the recording's screen-capture grants, so that the desktop takes
// up what the user already agreed to share; end() lets them go.
TEST_F(MeetingAppMediaCapturerTest, EveryVideoStartCarriesTheRecordingsGrantsUntilEnd) {
  screens().setCapturesDescribedWindows(true);
  auto grants = std::make_shared<platform::ScreenCaptureGrants>();
  environment.screenGrants = grants;
  auto capture = capturer(std::make_shared<TestWindow>(std::nullopt, ScreenRect{10, 20, 1440, 810}, "Meet - call"));
  environment.screenGrants.reset();
  capture->start();
  scene.scheduler.runUntilIdle();
  scene.scheduler.advance(5s + 2s);  // silent: restarted
  capture->updateWindow(std::make_shared<TestWindow>(std::nullopt, ScreenRect{0, 0, 800, 600}, "Meet - other"));
  scene.scheduler.runUntilIdle();
  const auto streams = screens().streams();
  ASSERT_EQ(streams.size(), 3u);
  for (const auto& stream : streams) EXPECT_EQ(stream.filter.grants, grants);
  // The simulated desktop keeps its records of the streams; the capturer
  // lets its own hold go.
  const long held = grants.use_count();
  capture->end();
  EXPECT_LT(grants.use_count(), held);
}

TEST_F(MeetingAppMediaCapturerTest, ThePlacementFollowsTheWindowsAspectRatioAndIsReportedOnChange) {
  EXPECT_EQ(mixedContentPlacement({0, 0, 960, 540}, 2, {0, 0, 1920, 1080}, 1920, 1080),
            (MixedContentPlacement{{0, 0, 1920, 1080}, 1920, 1080}));
  EXPECT_EQ(mixedContentPlacement({0, 10, 800, 590}, 1, {0, 0, 800, 600}, 800, 600),
            (MixedContentPlacement{{0, 0, 800, 600}, 800, 600}));
  EXPECT_EQ(mixedContentPlacement({0, 0, 800, 600}, 0, {0, 0, 800, 600}, 800, 600), std::nullopt);

  auto capture = capturer(std::make_shared<TestWindow>(4242, ScreenRect{0, 0, 1920, 1080}));
  capture->start();
  scene.scheduler.runUntilIdle();
  platform::CapturedFrame frame;
  frame.image = std::make_shared<platform::PixelBuffer>(1920, 1080);
  frame.contentRect = {0, 0, 960, 540};
  frame.scaleFactor = 2;
  screens().deliver(0, frame);
  screens().deliver(0, frame);
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(delegate->placements.size(), 1u);
  EXPECT_EQ(delegate->placements[0], (MixedContentPlacement{{0, 0, 1920, 1080}, 1920, 1080}));
  EXPECT_EQ(delegate->frames.size(), 2u);
  capture->end();

  // A window without a frame: frames, never a placement.
  auto frameless = capturer(std::make_shared<TestWindow>(4242, std::nullopt));
  frameless->start();
  scene.scheduler.runUntilIdle();
  screens().deliver(lastStream(), frame);
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(delegate->placements.size(), 1u);
  frameless->end();
}

TEST(FrameStatusSummary, SummarisesTheStatusesOnceAMinute) {
  FrameStatusSummary summary;
  const auto start = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  std::optional<std::string> line;
  for (int i = 0; i < 1180; ++i) line = summary.count(0, start + std::chrono::milliseconds(i * 50));
  for (int i = 0; i < 19; ++i) line = summary.count(1, start + 59s);
  EXPECT_FALSE(line.has_value());
  line = summary.count(1, start + 60s);
  EXPECT_EQ(line, "Frame status summary (last 60.0s): completed=1180, idle=20");
  EXPECT_EQ(summary.count(9, start + 121s), "Frame status summary (last 60.0s): unknown(9)=1");
}

}  // namespace
}  // namespace plenum
