// The Teams in-meeting recorder on the simulated desktop with the stand-in
// core library and the loopback provider server: what it captures of a
// browser's meeting windows and when it captures them again, the roster and
// mute that reach the core, shares told to the core, and the end.
#include "plenum/teams/teams_meeting_recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "frame_test_support.h"
#include "in_meeting_recorder_test_support.h"
#include "kestrel_test_support.h"
#include "platform/sim/ax_trees.h"
#include "sim_toolkit.h"
#include "teams_scrapes_fake.h"
#include "testing/provider_server.h"

namespace plenum {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr int kBrowser = 400;
constexpr const char* kCategory = "TeamsMeetingRecorder";

constexpr const char* kScene = R"scene({"applications": [{"pid": 400, "name": "chromium"}],
  "accessibility": {"applications": [{"pid": 400, "children": [
    {"id": "call", "role": "AXWindow", "windowId": 31, "attributes": {"AXTitle": "Teams call"}},
    {"id": "pip", "role": "AXWindow", "windowId": 32, "attributes": {"AXTitle": "Teams call (small)"}}]}]}})scene";

class TeamsMeetingRecorderTest : public test::InMeetingRecorderTest {
 protected:
  TeamsMeetingRecorderTest()
      : InMeetingRecorderTest(kBrowser, kScene,
                              {{31, kBrowser, "chromium", "", "Teams call", {0, 0, 1280, 800}, true},
                               {32, kBrowser, "chromium", "", "Teams call (small)", {0, 0, 320, 200}, true}}) {
    call_ = window("call");
    pip_ = window("pip");
  }

  // Makes and starts a recording of a web meeting and waits until the core
  // joined.
  void record(TeamsMeetingRecorder::Windows windows, bool video,
              std::optional<std::filesystem::path> micOnDump = std::nullopt) {
    provider_.setRecordingConfig(video ? json{{"video_mixed_mp4", json::object()}} : json::object());
    MeetingFields fields;
    fields.meetingId = "MEETING-1";
    fields.platform = "teams-web";
    TeamsMeetingRecorder::Services services;
    services.scrapes = [scrapes = scrapes_](TeamsIdSource ids, const PlenumLogger&) {
      scrapes->setIds(std::move(ids));
      return scrapes;
    };
    TeamsMeetingRecorder::Options options;
    options.meeting = std::make_shared<Meeting>(fields);
    options.config = PlenumDesktopSdkConfig{provider_.baseUrl()};
    options.windows = std::move(windows);
    options.uploadToken = "upload-token-1";
    options.targetPid = kBrowser;
    options.processName = "chromium";
    options.micOnDumpPath = std::move(micOnDump);
    recorder_ = TeamsMeetingRecorder::create(scene_.recorderEnvironment(), std::move(services), std::move(options));
    recorder_->start(false);
    ASSERT_TRUE(waitFor([&] { return scene_.events.count("recording-started") == 1; }));
    scene_.scheduler.runUntilIdle();
  }
  std::vector<bool> captureStatuses() const {
    std::vector<bool> statuses;
    for (const auto& event : scene_.events.all()) {
      if (event.type == "media-capture-status") statuses.push_back(event.payload.at("capturing").get<bool>());
    }
    return statuses;
  }
  bool logged(const std::string& line) const { return scene_.logged(kCategory, line); }
  // The participants the core heard join under this name ("<name>[ host]").
  std::size_t reported(const std::string& name) const {
    std::size_t count = 0;
    for (const auto& line : script_.only({"participant "})) {
      count += line.size() > name.size() && line.ends_with(" " + name);
    }
    return count;
  }

  std::shared_ptr<AXUIWrapper> call_, pip_;
  std::shared_ptr<test::ScriptedScrapes> scrapes_ = std::make_shared<test::ScriptedScrapes>();
  std::shared_ptr<TeamsMeetingRecorder> recorder_;
};

TEST_F(TeamsMeetingRecorderTest, RecordsTheShareableBrowserWindowTheRosterAndTheMuteButtonUntilTheEnd) {
  scene_.desktop().screens().setNotShareable(32);
  scrapes_->windows[call_->element()].roster = {{"Pat Lee", true}, {"Sam Roe"}};
  record({call_, pip_}, true, script_.dir().write("mic-on.json", "{}"));
  EXPECT_EQ(capturedWindows(), (std::vector<std::uint32_t>{31}));
  EXPECT_TRUE(logged("I Skipping 1 non-shareable window(s) for capture"));
  EXPECT_TRUE(captureStatuses().empty()) << "no frame yet";
  deliverFrames(1'000'000'000);
  EXPECT_EQ(captureStatuses(), (std::vector<bool>{true}));
  EXPECT_EQ(scene_.desktop().audioDevices().runningStreams("mic"), 1);
  // The detector's mic-on dump goes to the core with the join.
  EXPECT_TRUE(script_.waitFor("debug-file teams_ax_tree_mic_on.json 2"));

  ASSERT_TRUE(waitFor([&] { return reported("Pat Lee host") == 1 && reported("Sam Roe") == 1; }));
  scrapes_->muted = true;
  scene_.scheduler.advance(200ms);
  ASSERT_TRUE(script_.waitFor("on_participant_audio_off"));

  recorder_->end(RecordingStopReason::standard);
  scene_.scheduler.runUntilIdle();
  EXPECT_TRUE(capturedWindows().empty());
  EXPECT_EQ(scene_.desktop().audioDevices().runningStreams("mic"), 0);
  EXPECT_TRUE(logged("I Ending TeamsMeetingRecorder"));
  ASSERT_TRUE(waitFor([&] { return scene_.events.count("recording-ended") == 1; }));
  // The loops stopped with the recording. The library's done report sends
  // "recording-ended" before it shuts the library down from its own thread,
  // so that shutdown is waited for before the trace is taken.
  ASSERT_TRUE(script_.waitFor("kestrel_shutdown_bot"));
  KestrelCoreLibrary::joinShutdownThreads();
  const auto before = script_.trace().size();
  scene_.scheduler.advance(5s);
  const auto after = script_.trace();
  EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before), after.end()),
            std::vector<std::string>{});
}

TEST_F(TeamsMeetingRecorderTest, WindowUpdatesRecaptureOnlyWhenTheWindowsChange) {
  record({call_}, true);
  deliverFrames(1'000'000'000);
  const auto streamsMade = [&] { return scene_.desktop().screens().streams().size(); };
  EXPECT_EQ(streamsMade(), 1u);
  recorder_->updateMainWindows({window("call")}, false);  // the same window, another handle
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(streamsMade(), 1u);
  recorder_->updateMainWindows({call_, pip_}, false);
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(capturedWindows(), (std::vector<std::uint32_t>{31, 32}));
  recorder_->updateMainWindows({}, false);  // no window: the computer's audio only
  scene_.scheduler.runUntilIdle();
  EXPECT_TRUE(capturedWindows().empty());
  EXPECT_EQ(captureStatuses(), (std::vector<bool>{true, false}));
  EXPECT_EQ(scene_.desktop().audioDevices().runningStreams("speakers.monitor"), 1);
  recorder_->updateMainWindows({pip_}, true);
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(capturedWindows(), (std::vector<std::uint32_t>{32}));
}

TEST_F(TeamsMeetingRecorderTest, TheLocalUsersShareIsCapturedAndItsFramesReachTheCore) {
  record({call_}, true);
  scrapes_->tabBar = {true, {pip_}};  // the browser shares the tab shown in its other window
  scene_.scheduler.advance(1s);
  EXPECT_EQ(capturedWindows(), (std::vector<std::uint32_t>{31, 32}));
  const auto streams = scene_.desktop().screens().streams();
  ASSERT_TRUE(scene_.desktop().screens().deliverFrame(streams.size() - 1, scene_.environment().monotonicNanoseconds()));
  scene_.scheduler.runUntilIdle();
  EXPECT_TRUE(script_.waitFor("on_screen_data"));
  EXPECT_TRUE(script_.waitFor("on_participant_screen_on"));

  scrapes_->tabBar = {true, {}};  // the bar alone: the share ended
  scene_.scheduler.advance(1s);
  EXPECT_EQ(capturedWindows(), (std::vector<std::uint32_t>{31}));
}

TEST_F(TeamsMeetingRecorderTest, ARemoteShareIsToldToTheCoreUnlessTheRecordingIsAudioOnly) {
  for (bool video : {true, false}) {
    SCOPED_TRACE(video ? "video" : "audio only");
    scrapes_->windows[call_->element()].remoteShare = MixedVideoRect{0, true, 0, 0, 640, 360, 16.0 / 9};
    const auto before = script_.count("on_participant_screen_on");  // the trace spans both recordings
    record({call_}, video);
    scene_.scheduler.advance(1500ms);
    if (video) {
      EXPECT_TRUE(script_.waitFor("on_participant_screen_on", 10s, before + 1));
    } else {
      EXPECT_EQ(script_.count("on_participant_screen_on"), before);
      EXPECT_TRUE(capturedWindows().empty());
      EXPECT_EQ(scene_.desktop().audioDevices().runningStreams("speakers.monitor"), 1);
      EXPECT_TRUE(logged("W CoreAudioSystemAudioCapturer is not available. Aborting core audio setup and using "
                         "fallback system audio capturer"));
    }
    recorder_->end(RecordingStopReason::standard);
    scene_.scheduler.runUntilIdle();
    recorder_.reset();
    KestrelCoreLibrary::joinShutdownThreads();
    script_.setScript(test::joinsAndEndsWhenTold());
    scene_.events.clear();
  }
}

// A window that cannot be captured (the desktop has no screen-cast
// service): the recording goes on with its audio, reports the failure, and
// never says that video is captured, also after the watchdog's retries.
TEST_F(TeamsMeetingRecorderTest, AWindowThatCannotBeCapturedIsReportedAndNeverCountsAsCaptured) {
  scene_.desktop().setFailure("screenCapture.start",
                              base::Error{"screenCapture.failed", "The desktop has no screen-cast service"});
  record({call_}, true);
  scene_.scheduler.advance(60s);
  std::vector<std::string> errors;
  for (const auto& event : scene_.events.all()) {
    if (event.type == "error") {
      errors.push_back(event.payload.value("type", "") + ": " + event.payload.value("message", ""));
    }
  }
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "video-capture: Failed to start video capture: The desktop has no screen-cast service"}));
  EXPECT_TRUE(captureStatuses().empty());
  EXPECT_EQ(scene_.desktop().audioDevices().runningStreams("speakers.monitor"), 1);
}

}  // namespace
}  // namespace plenum
