// The Zoom detector on the simulated desktop and virtual time, its windows
// scripted: meetings detected, updated and closed, what keeps one open, the
// join link, recordings started, stopped, held and refused, the client's
// exit, and whether one of its windows is on screen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "frame_test_support.h"
#include "platform/sim/desktop.h"
#include "platform/sim/screens.h"
#include "plenum/capture/mic_hal_monitor.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/zoom/zoom_recorder.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kZoomPid = 300;

class ScriptedWindows final : public ZoomWindowSource {
 public:
  ZoomPassWindows meetingWindows(int pid) override {
    std::lock_guard lock(mutex_);
    asked_ = pid;
    ZoomPassWindows found;
    for (const auto& id : ids_) {
      found.windows.push_back({ZoomWindow::Kind::main, nullptr});
      found.windowIds.push_back(id);
    }
    return found;
  }
  bool meetingTitleInWindowList() override {
    std::lock_guard lock(mutex_);
    return title_;
  }
  void set(std::vector<std::string> ids, bool title = false) {
    std::lock_guard lock(mutex_);
    ids_ = std::move(ids);
    title_ = title;
  }
  int asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> ids_;
  bool title_ = false;
  int asked_ = 0;
};

struct FakeRecording final : ZoomMeetingRecording {
  ZoomRecordingRequest request;
  std::shared_ptr<RecordingEndedLatch> endedLatch;
  std::vector<std::string> calls;
  bool failStart = false;

  void start(bool permission) override {
    calls.push_back(std::string("start ") + (permission ? "true" : "false"));
    if (failStart) throw DesktopSdkError("no call setup");
  }
  void end(RecordingStopReason reason) override { calls.push_back("end " + std::string(toString(reason))); }
  void pause() override { calls.push_back("pause"); }
  void resume() override { calls.push_back("resume"); }
  void abandon() override { calls.push_back("abandon"); }
  void updateMainWindows(const std::vector<ZoomWindow>& windows, bool force) override {
    calls.push_back("windows " + std::to_string(windows.size()) + (force ? " forced" : ""));
  }
  const std::shared_ptr<RecordingEndedLatch>& latch() const override { return endedLatch; }
};

class ZoomRecorderTest : public ::testing::Test {
 protected:
  ZoomRecorderTest() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    scene_.addMicrophoneAndSpeakers();
    desktop().processes().launch({kZoomPid, 1, "zoom", "zoom", "/opt/zoom/zoom", std::nullopt});
  }
  ~ZoomRecorderTest() override { detector_.reset(); }

  void create(bool canRecord = true, std::shared_ptr<ZoomUrlFinder> links = nullptr) {
    auto environment = scene_.recorderEnvironment();
    hal_ = MicHalMonitor::create(environment.capture);
    ZoomRecordingMaker maker;
    if (canRecord) {
      maker = [this](ZoomRecordingRequest request) {
        auto recording = std::make_shared<FakeRecording>();
        recording->endedLatch = std::make_shared<RecordingEndedLatch>(scene_.events, request.meeting);
        recording->request = std::move(request);
        recording->failStart = failNextStart_;
        recordings_.push_back(recording);
        return recording;
      };
    }
    detector_ = ZoomRecorder::create(PlenumDesktopSdkConfig{}, environment,
                                     {{nullptr, hal_, false, nullptr}, windows_, std::move(links), maker});
    detector_->start();
    scene_.scheduler.runUntilIdle();
  }

  platform::sim::Desktop& desktop() { return scene_.desktop(); }
  void microphone(bool on) {
    std::vector<platform::AudioRecordingClient> clients;
    if (on) clients.push_back({1, kZoomPid, 1, "", true});
    desktop().audioDevices().setRecordingClients(std::move(clients));
  }
  // Advances by `seconds` ticks of the poll loop.
  void ticks(int seconds) { scene_.scheduler.advance(std::chrono::seconds(seconds)); }
  std::vector<std::string> events() const { return scene_.events.lines(); }
  std::vector<std::string> lines() const { return scene_.lines("ZoomRecorder"); }
  bool logged(const std::string& line) const { return scene_.logged("ZoomRecorder", line); }
  // Runs the loop until a meeting is detected (idle passes come at most once a minute).
  std::string untilDetected() {
    for (int second = 0; second < 130 && detectedId().empty(); ++second) ticks(1);
    return detectedId();
  }
  std::string detectedId() const {
    auto meeting = detector_->detectedMeeting();
    return meeting ? meeting->meetingId() : "";
  }

  test::FrameScene scene_;
  std::shared_ptr<ScriptedWindows> windows_ = std::make_shared<ScriptedWindows>();
  std::shared_ptr<MicHalMonitor> hal_;
  std::shared_ptr<ZoomRecorder> detector_;
  std::vector<std::shared_ptr<FakeRecording>> recordings_;
  bool failNextStart_ = false;
};

TEST_F(ZoomRecorderTest, AMeetingWindowIsDetectedUpdatedAndClosed) {
  create();
  EXPECT_TRUE(logged("I Starting zoom recorder..."));
  EXPECT_TRUE(logged("I Zoom App found/opened. PID: 300"));
  EXPECT_TRUE(events().empty());

  windows_->set({"4194305"});
  ticks(125);  // idle passes stretch to one a minute
  const std::string id = detectedId();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(windows_->asked(), kZoomPid);
  EXPECT_EQ(events(), (std::vector<std::string>{"meeting-detected " + id}));
  const auto detected = scene_.events.all().front().payload.at("window");
  EXPECT_EQ(detected.at("platform"), "zoom");
  EXPECT_EQ(detected.at("__private").at("ids"), nlohmann::json::array({"4194305"}));
  EXPECT_TRUE(logged("I zoomOpenSomewhere: true windows: false AX: true micOpen: false"));

  // A floating window joins: its id is added once. (Without a recording
  // the passes stay a minute apart.)
  windows_->set({"4194305", "4194306"});
  ticks(120);
  EXPECT_EQ(events(), (std::vector<std::string>{"meeting-detected " + id, "meeting-updated " + id}));
  EXPECT_EQ(detector_->detectedMeeting()->windowIds(), (std::vector<std::string>{"4194305", "4194306"}));

  // Gone for two passes: closed.
  windows_->set({});
  ticks(120);
  EXPECT_EQ(events().back(), "meeting-closed " + id);
  EXPECT_EQ(detectedId(), "");
}

TEST_F(ZoomRecorderTest, ATitleInTheWindowListOrTheMicrophoneKeepsAMeetingOpenButNeverDetectsOne) {
  create();
  windows_->set({}, true);
  microphone(true);
  ticks(120);
  EXPECT_TRUE(events().empty());

  windows_->set({"7"});
  const std::string id = untilDetected();
  ASSERT_FALSE(id.empty());
  // The window is on another desktop (out of the bus's reach) and the
  // microphone in use: the meeting stays.
  windows_->set({}, true);
  ticks(150);
  microphone(false);
  ticks(150);
  windows_->set({}, false);
  microphone(true);
  ticks(150);
  EXPECT_EQ(events(), (std::vector<std::string>{"meeting-detected " + id}));
  EXPECT_TRUE(logged("I zoomOpenSomewhere: true windows: true AX: false micOpen: false"));
  EXPECT_TRUE(logged("I Mic turned on, SKIPPING Zoom UI tree dump"));

  microphone(false);
  ticks(61);
  EXPECT_EQ(events().back(), "meeting-closed " + id);
}

TEST_F(ZoomRecorderTest, ANewMeetingCarriesTheJoinLinkOfTheClientsLog) {
  qmtest::TempDir home;
  home.write(".zoom/logs/zoom_ts_memlog_1.log",
             "01/01/2026 00:00:00:000\t[1:1]\t#x##|#|1#| https://zoom.us/conf/r?mn=8675309\n");
  create(true, std::make_shared<ZoomUrlFinder>(
                   ZoomUrlFinder::Options{home.path(), scene_.logger("ZoomUrlFinder"), &scene_.scheduler}));
  windows_->set({"7"});
  ticks(125);
  ASSERT_NE(detector_->detectedMeeting(), nullptr);
  EXPECT_EQ(detector_->detectedMeeting()->url(), "https://zoom.us/j/8675309/");
  EXPECT_EQ(scene_.events.all().front().payload.at("window").at("url"), "https://zoom.us/j/8675309/");
}

TEST_F(ZoomRecorderTest, TheClientsMemoryLogIsSwitchedOnAndItsOldLogsDeletedEveryFiveMinutes) {
  qmtest::TempDir home;
  home.write(".config/zoomus.conf", "[General]\nenable.memlog.file=false\nxwayland=true\n");
  auto memlog = [&](const std::string& name, int minutesAgo) {
    const auto path = home.write(".zoom/logs/" + name, "");
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
    return path;
  };
  const auto old = memlog("zoom_ts_memlog_old.log", 60);
  const auto newest = memlog("zoom_ts_memlog_new.log", 1);
  create(true, std::make_shared<ZoomUrlFinder>(
                   ZoomUrlFinder::Options{home.path(), scene_.logger("ZoomUrlFinder"), &scene_.scheduler}));
  EXPECT_EQ(home.read(".config/zoomus.conf"), "[General]\nenable.memlog.file=true\nxwayland=true\n");
  EXPECT_TRUE(logged("I Set Zoom memlog preference"));

  // The first clean-up comes five minutes after creation, then every five.
  ticks(299);
  EXPECT_TRUE(fs::exists(old));
  ticks(1);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(newest));
  EXPECT_TRUE(scene_.logged("ZoomUrlFinder", "I Deleted 1 old Zoom memlog(s); kept zoom_ts_memlog_new.log"));
  const auto older = memlog("zoom_ts_memlog_older.log", 30);
  ticks(299);
  EXPECT_TRUE(fs::exists(older));
  ticks(1);
  EXPECT_FALSE(fs::exists(older));

  // Gone with the detector.
  detector_.reset();
  const auto last = memlog("zoom_ts_memlog_last.log", 30);
  ticks(600);
  EXPECT_TRUE(fs::exists(last));
}

TEST_F(ZoomRecorderTest, RecordsTheDetectedMeetingAndHoldsItWhenTheWindowCloses) {
  create();
  EXPECT_FALSE(detector_->startRecording("unknown", "upload-token", {}));  // nothing detected
  windows_->set({"7"});
  ticks(125);
  const std::string id = detectedId();
  EXPECT_FALSE(detector_->startRecording("unknown", "upload-token", {}));
  EXPECT_EQ(lines().back().rfind("W LIFECYCLE: START RECORDING | Skipping recording unknown -- detected meetings are [Meeting(", 0),
            0u);

  detector_->setSystemAudioPermFlag();
  ASSERT_TRUE(detector_->startRecording(id, "upload-token", {}));
  ASSERT_EQ(recordings_.size(), 1u);
  auto recording = recordings_[0];
  EXPECT_EQ(recording->request.uploadToken, "upload-token");
  EXPECT_EQ(recording->request.windows.size(), 1u);
  EXPECT_EQ(recording->calls, (std::vector<std::string>{"start true"}));
  EXPECT_TRUE(logged("I LIFECYCLE: START RECORDING | Starting recording of " + id));
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(detector_->pollDriver().backoff().shouldBackoff, false);
  EXPECT_THROW(detector_->startRecording(id, "upload-token", {}), DesktopSdkError);

  // Every tick polls and hands the windows on.
  const auto before = std::count(recording->calls.begin(), recording->calls.end(), "windows 1");
  ticks(3);
  EXPECT_EQ(std::count(recording->calls.begin(), recording->calls.end(), "windows 1"), before + 3);
  // Commands naming another meeting leave the recording alone.
  detector_->stopRecording("another");
  detector_->pauseRecording("another");
  EXPECT_EQ(lines().back(), "I LIFECYCLE: STOP RECORDING | Ignoring stopRecording for another because no recording "
                            "is active for Zoom.");
  EXPECT_EQ(std::count(recording->calls.begin(), recording->calls.end(), "pause"), 0);
  EXPECT_EQ(recording->calls.back(), "windows 1");
  detector_->pauseRecording(id);
  detector_->resumeRecording(id);

  windows_->set({});
  ticks(2);
  EXPECT_EQ(events().back(), "meeting-closed " + id);
  EXPECT_EQ(recording->calls.back(), "end meetingClosed");
  EXPECT_NE(std::find(recording->calls.begin(), recording->calls.end(), "pause"), recording->calls.end());
  EXPECT_EQ(detector_->shutdownHold().heldCount(), 1u);
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(detector_->pollDriver().backoff().shouldBackoff, true);

  // The recorder reports done: released, and the detector sends nothing more.
  recording->request.onDone();
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(detector_->shutdownHold().heldCount(), 0u);
  ticks(30);
  EXPECT_EQ(scene_.events.count("recording-ended"), 0u);
}

TEST_F(ZoomRecorderTest, AHeldRecordingThatNeverFinishesEndsAfterTenSeconds) {
  create();
  windows_->set({"7"});
  ticks(125);
  const std::string id = detectedId();
  ASSERT_TRUE(detector_->startRecording(id, "upload-token", {}));
  detector_->stopRecording(id);
  EXPECT_TRUE(logged("I LIFECYCLE: STOP RECORDING | stopRecording called, stopping Zoom recording for " + id + "..."));
  EXPECT_EQ(recordings_[0]->calls.back(), "end standard");
  EXPECT_EQ(events().back(), "meeting-closed " + id);
  ticks(9);
  EXPECT_EQ(scene_.events.count("recording-ended"), 0u);
  ticks(2);
  EXPECT_EQ(scene_.events.recordingLines(), (std::vector<std::string>{"recording-ended " + id}));

  detector_->stopRecording(id);
  EXPECT_EQ(lines().back(), "I LIFECYCLE: STOP RECORDING | Ignoring stopRecording for " + id +
                                " because no recording is active for Zoom.");
}

TEST_F(ZoomRecorderTest, TheClientsExitClosesTheMeetingAndEndsItsRecording) {
  create();
  windows_->set({"7"});
  ticks(125);
  const std::string id = detectedId();
  ASSERT_TRUE(detector_->startRecording(id, "upload-token", {}));
  desktop().processes().exit(kZoomPid);
  scene_.scheduler.runUntilIdle();
  EXPECT_TRUE(logged("I Zoom App closed."));
  EXPECT_EQ(events().back(), "meeting-closed " + id);
  EXPECT_EQ(recordings_[0]->calls.back(), "end meetingClosed");
  // The loop pauses while the client is gone; a pass asked for anyway says why it skips.
  ticks(120);
  EXPECT_EQ(scene_.events.count("meeting-detected"), 1u);
  detector_->pollForMeetings();
  EXPECT_EQ(lines().back(), "D Zoom is not running, skipping poll");
}

TEST_F(ZoomRecorderTest, FailedOrUnavailableRecordingsLeaveNothingBehind) {
  failNextStart_ = true;
  create();
  windows_->set({"7"});
  ticks(125);
  const std::string id = detectedId();
  EXPECT_THROW(detector_->startRecording(id, "upload-token", {}), DesktopSdkError);
  EXPECT_EQ(recordings_[0]->calls, (std::vector<std::string>{"start false", "abandon"}));
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(detector_->pollDriver().backoff().shouldBackoff, true);
  failNextStart_ = false;
  ASSERT_TRUE(detector_->startRecording(id, "upload-token", {}));  // a failed start is no recording

  detector_.reset();
  recordings_.clear();
  create(false);
  windows_->set({"8"});
  ticks(125);
  try {
    detector_->startRecording(detectedId(), "upload-token", {});
    FAIL() << "recorded without a recorder";
  } catch (const DesktopSdkError& error) {
    EXPECT_STREQ(error.what(), "Recording Zoom meetings is not available in this build");
  }
}

// Whether a window is shown, asked of the desktop's window list for that one
// window.
TEST(ZoomRecorderWindowOnScreen, OnlyAListedWindowThatIsShownIsOnScreen) {
  test::FrameScene scene;
  auto& screens = scene.desktop().screens();
  screens.addWindow({11, kZoomPid, "zoom", "zoom", "Zoom Meeting", {0, 0, 640, 480}, true});
  screens.addWindow({12, kZoomPid, "zoom", "zoom", "Zoom Meeting", {0, 0, 640, 480}, false});  // minimised
  struct Case {
    const char* what;
    std::uint32_t id;
    bool listUnreadable;
    bool onScreen;
  };
  const std::vector<Case> cases = {
      {"listed and shown", 11, false, true},
      {"listed, not shown", 12, false, false},
      {"not listed", 13, false, false},
      {"no list", 11, true, false},
  };
  for (const auto& c : cases) {
    scene.desktop().setFailure("screenCapture.content",
                               c.listUnreadable ? std::optional<base::Error>(base::Error{"x11", "no display"})
                                                : std::nullopt);
    EXPECT_EQ(ZoomRecorder::isWindowOnScreen(screens, c.id), c.onScreen) << c.what;
  }
}

}  // namespace
}  // namespace plenum
