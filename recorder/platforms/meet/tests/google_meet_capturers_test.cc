// What a Meet recording captures as its windows come and go: the windows'
// video, else the computer's audio through one capturer kept across
// changes; whether video is captured reported once per change.
#include "plenum/meet/google_meet_capturers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "platform/sim/audio_devices.h"
#include "plenum/capture/audio_pcm_buffer_pool.h"
#include "toolkit_test_support.h"

namespace plenum {
namespace {

constexpr const char* kCategory = "GoogleMeetMeetingRecorder";

constexpr std::string_view kScene = R"({"applications": [{"pid": 400, "name": "chromium"}],
  "accessibility": {"applications": [{"pid": 400, "children": [
    {"id": "meet", "role": "AXWindow", "windowId": 31, "attributes": {"AXTitle": "Meet - abc-defg-hij"}}]}]}})";

class GoogleMeetCapturersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.load(kScene);
    t.publishWindows();
    // The computer's audio, which each window capturer takes first.
    auto& audio = t.sim.desktop->audioDevices();
    audio.addSource({3, "speakers.monitor", "Monitor", 48000, 2, true});
    audio.setDefaultOutput("speakers.monitor");
    main = {{GoogleMeetWindow::Kind::main, t.element(400, "meet")}};
  }

  std::unique_ptr<GoogleMeetCapturers> make(bool audioOnly) {
    GoogleMeetCapturers::Options options;
    options.capture.logContext = t.log;
    options.capture.audio = t.sim.platform.audioCapture;
    options.capture.screen = t.sim.platform.screenCapture;
    options.capture.processes = t.sim.platform.processes;
    options.capture.workspace = t.sim.platform.workspace;
    options.capture.bufferPool = AudioPCMBufferPool::create(logger());
    options.capture.clock = &t.scheduler;
    options.capture.makeQueue = [this](const std::string& name) { return t.scheduler.makeQueue(name); };
    options.meetingId = "meeting-1";
    options.audioOnly = audioOnly;
    options.onVideoStatus = [this](bool capturing) { statuses.push_back(capturing); };
    options.onVideoFailure = [this](const std::string& reason) { failures.push_back(reason); };
    return std::make_unique<GoogleMeetCapturers>(std::move(options), logger());
  }
  PlenumLogger logger() const { return PlenumLogger(t.log, std::string(kPlenumSubsystem), kCategory); }
  std::size_t count(const std::string& line) {
    const auto lines = t.logged(kCategory);
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }

  test::Toolkit t;
  std::vector<GoogleMeetWindow> main;
  std::vector<bool> statuses;
  std::vector<std::string> failures;
};

TEST_F(GoogleMeetCapturersTest, WindowsOrTheComputersAudioKeptAcrossChanges) {
  auto capturers = make(false);
  auto& screens = t.sim.desktop->screens();
  capturers->restart(main);
  t.scheduler.runUntilIdle();
  EXPECT_TRUE(statuses.empty());  // started is not captured: no frame yet
  ASSERT_TRUE(screens.deliverFrame(0, 1'000'000'000));
  t.scheduler.runUntilIdle();
  capturers->restart({});
  capturers->restart({});
  capturers->restart(main);
  t.scheduler.runUntilIdle();
  ASSERT_TRUE(screens.deliverFrame(screens.streams().size() - 1, 2'000'000'000));
  t.scheduler.runUntilIdle();
  EXPECT_EQ(statuses, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(count("Windows found, using MeetingAppMediaCapturer for each window."), 2u);
  EXPECT_EQ(count("Falling back to capturing the whole desktop's audio because no windows were found."), 1u);
  EXPECT_EQ(count("Reusing existing system audio capturer (no windows fallback)"), 1u);
  capturers->end();
}

TEST_F(GoogleMeetCapturersTest, AnAudioOnlyRecordingKeepsOneAudioCapturerAndNeverReportsVideo) {
  auto capturers = make(true);
  capturers->restart(main);
  capturers->restart({});
  t.scheduler.runUntilIdle();
  EXPECT_TRUE(statuses.empty());
  EXPECT_FALSE(capturers->capturingVideo());
  EXPECT_EQ(count("Windows found, using MeetingAppMediaCapturer for each window."), 0u);
  EXPECT_EQ(count("Reusing existing system audio capturer across window change"), 1u);
}

// A window the desktop cannot capture (here: no stream can start) is no
// video: the failure is reported, capturing never is, and the watchdog
// keeps trying.
TEST_F(GoogleMeetCapturersTest, AWindowThatCannotBeCapturedIsReportedAndNeverCountsAsCaptured) {
  t.sim.desktop->setFailure("screenCapture.create", base::Error{"screenCapture.failed", "No screen-cast service"});
  auto capturers = make(false);
  capturers->restart(main);
  t.scheduler.runUntilIdle();
  t.scheduler.advance(std::chrono::seconds(60));
  EXPECT_TRUE(statuses.empty());
  EXPECT_FALSE(capturers->capturingVideo());
  EXPECT_EQ(failures, (std::vector<std::string>{"Failed to start video capture: No screen-cast service"}));
  capturers->end();
}

}  // namespace
}  // namespace plenum
