// The Meet in-meeting recorder on the simulated desktop with the stand-in
// core library and the loopback provider server: the call window captured
// after the join, the scrape tick's roster, host and microphone reaching the
// core, a move into the pop-out captured again, the local share followed
// once a second, and the end (the held frames reach the core first; the
// close dump reads the browser's own process, none without one, and has
// reached the core when end() returns); a call setup that cannot be handed
// over fails the start.
#include "plenum/meet/google_meet_meeting_recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "frame_test_support.h"
#include "in_meeting_recorder_test_support.h"
#include "kestrel_test_support.h"
#include "platform/sim/ax_trees.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/core/desktop_sdk_error.h"
#include "stand_in_glimpse.h"
#include "sim_toolkit.h"
#include "testing/provider_server.h"

namespace plenum {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr int kBrowser = 500;

// The call window: two tiles (the local user muted and host-marked) and the
// microphone button offering to turn the microphone on; a pop-out.
constexpr const char* kScene = R"scene({"applications": [{"pid": 500, "name": "chromium"}],
  "accessibility": {"applications": [{"pid": 500, "children": [
    {"id": "call", "role": "AXWindow", "windowId": 41, "attributes": {"AXTitle": "Meet - abc-defg-hij",
      "AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 1000, "height": 500}}, "children": [
      {"role": "AXGroup", "attributes": {"AXSubrole": "AXLandmarkMain"}, "children": [
        {"role": "AXGroup", "attributes": {"AXDOMClassList": ["oZRSLe"],
          "AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 500, "height": 250}}, "children": [
          {"role": "AXGroup", "attributes": {"AXDOMClassList": ["tWDL4c"]}},
          {"role": "AXStaticText", "attributes": {"AXValue": "Ada Local"}}]},
        {"role": "AXGroup", "attributes": {"AXDOMClassList": ["oZRSLe"],
          "AXPosition": {"x": 500, "y": 0}, "AXSize": {"width": 500, "height": 250}}, "children": [
          {"role": "AXStaticText", "attributes": {"AXValue": "Bob Remote"}}]}]},
      {"role": "AXGroup", "attributes": {"AXDOMClassList": ["Tmb7Fd"]}, "children": [
        {"id": "mic", "role": "AXButton", "attributes": {"AXDOMClassList": ["fswXR"], "AXTitle": "Turn on microphone"}}]}]},
    {"id": "pip", "role": "AXWindow", "windowId": 42, "attributes": {"AXTitle": "Meet - abc-defg-hij",
      "AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 320, "height": 200}}}]}]}})scene";

class GoogleMeetMeetingRecorderTest : public test::InMeetingRecorderTest {
 protected:
  GoogleMeetMeetingRecorderTest()
      : InMeetingRecorderTest(kBrowser, kScene,
                              {{41, kBrowser, "chromium", "", "Meet - abc-defg-hij", {0, 0, 1000, 500}, true},
                               {42, kBrowser, "chromium", "", "Meet - abc-defg-hij", {0, 0, 320, 200}, true}}) {
    call_ = {GoogleMeetWindow::Kind::main, window("call")};
    pip_ = {GoogleMeetWindow::Kind::popout, window("pip")};
  }

  std::shared_ptr<GoogleMeetMeetingRecorder> make(std::vector<GoogleMeetWindow> windows,
                                                  std::optional<std::int32_t> targetPid = kBrowser,
                                                  std::string meetingId = "MEETING-1") {
    provider_.setRecordingConfig(json{{"video_mixed_mp4", json::object()}});
    MeetingFields fields;
    fields.meetingId = std::move(meetingId);
    fields.platform = "google-meet";
    GoogleMeetRecordingRequest request;
    request.meeting = std::make_shared<Meeting>(fields);
    request.config = PlenumDesktopSdkConfig{provider_.baseUrl()};
    request.windows = std::move(windows);
    request.uploadToken = "upload-token-1";
    request.targetPid = targetPid;
    request.applicationTitle = "chromium";
    return GoogleMeetMeetingRecorder::create(environment_, {toolkit_}, std::move(request));
  }
  void record(std::vector<GoogleMeetWindow> windows, std::optional<std::int32_t> targetPid = kBrowser) {
    const auto started = scene_.events.count("recording-started");
    recorder_ = make(std::move(windows), targetPid);
    recorder_->start(false);
    ASSERT_TRUE(waitFor([&] { return scene_.events.count("recording-started") == started + 1; }));
    scene_.scheduler.runUntilIdle();
  }
  // UI dumps through the stand-in UI recorder library, which fails for
  // process 13 only.
  void enableUiDumps() {
    environment_.glimpse = test::standInGlimpse(scene_);
    environment_.uiDumpPath = [this](std::string_view name) {
      return script_.dir().write(std::string(name) + "-" + std::to_string(++dumps_) + ".json", "{}");
    };
  }
  // The UI dumps asked for, in order ("pid: <id>, outputPath: ...").
  std::vector<std::string> uiDumpsAsked() const {
    const std::string prefix = "I Recording UI (processName: chromium, ";
    std::vector<std::string> asked;
    for (const auto& line : scene_.lines("GlimpseService")) {
      if (line.rfind(prefix, 0) == 0) asked.push_back(line.substr(prefix.size()));
    }
    return asked;
  }
  // Media calls the core library counted under `name`.
  std::size_t mediaCount(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& line : script_.only({name})) {
      n += line == name ? 1 : std::stoul(line.substr(name.size() + 2));
    }
    return n;
  }

  RecorderEnvironment environment_ = scene_.recorderEnvironment();
  int dumps_ = 0;
  GoogleMeetWindow call_, pip_;
  std::shared_ptr<GoogleMeetMeetingRecorder> recorder_;
};

TEST_F(GoogleMeetMeetingRecorderTest, CapturesTheCallReportsTheRosterAndFollowsThePopOut) {
  record({call_});
  EXPECT_TRUE(scene_.logged("GoogleMeetMeetingRecorder", "I GoogleMeetMeetingRecorder initialized."));
  EXPECT_EQ(capturedWindows(), (std::vector<std::uint32_t>{41}));
  EXPECT_EQ(scene_.desktop().audioDevices().runningStreams("mic"), 1);
  // The tick: both tiles join, the host-marked local one as host; the
  // microphone button offers to turn it on, so the near stream is off.
  scene_.scheduler.advance(600ms);
  ASSERT_TRUE(script_.waitFor("participant 0 Ada Local host"));
  ASSERT_TRUE(script_.waitFor("participant 1 Bob Remote"));
  EXPECT_TRUE(script_.waitFor("on_participant_audio_off"));
  EXPECT_TRUE(scene_.logged("GoogleMeetMeetingRecorder", "I Roster size: visible=2 collapsed=0 total=2 vad=true"));
  // A page without its microphone button leaves the microphone as it was
  // (never "on" for what cannot be read).
  const auto audioOn = script_.count("on_participant_audio_on");
  ASSERT_TRUE(scene_.desktop().accessibility().remove(kBrowser, "mic"));
  scene_.scheduler.advance(1s);
  EXPECT_EQ(script_.count("on_participant_audio_on"), audioOn);

  // The call moves into the pop-out: both windows are captured again, the
  // pop-out first.
  recorder_->updateMainWindows({pip_, call_}, true, false);
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(capturedWindows(), (std::vector<std::uint32_t>{42, 41}));
  EXPECT_TRUE(scene_.logged("GoogleMeetMeetingRecorder", "I Transitioning to PIP"));

  recorder_->end(RecordingStopReason::standard);
  scene_.scheduler.runUntilIdle();
  EXPECT_TRUE(capturedWindows().empty());
  EXPECT_EQ(scene_.desktop().audioDevices().runningStreams("mic"), 0);
  ASSERT_TRUE(script_.waitFor("on_call_ended"));
}

TEST_F(GoogleMeetMeetingRecorderTest, ARecordingCutShortTellsTheCoreTheShareStopped) {
  // Ended by an error or the call's close, a share the core heard of is
  // over; a standard end leaves that to the core.
  for (const auto reason : {RecordingStopReason::error, RecordingStopReason::meetingClosed,
                            RecordingStopReason::standard}) {
    SCOPED_TRACE(toString(reason));
    const auto before = script_.count("on_participant_screen_off");
    record({call_});
    recorder_->session().recorder().screenShareStarted();
    ASSERT_TRUE(script_.waitFor("on_participant_screen_on"));
    recorder_->end(reason);
    scene_.scheduler.runUntilIdle();
    if (reason == RecordingStopReason::standard) {
      EXPECT_EQ(script_.count("on_participant_screen_off"), before);
    } else {
      EXPECT_TRUE(waitFor([&] { return script_.count("on_participant_screen_off") == before + 1; }));
    }
    recorder_.reset();
  }
}

TEST_F(GoogleMeetMeetingRecorderTest, TheFramesHeldAtTheEndReachTheCoreBeforeRoutingStops) {
  record({call_});
  auto& screens = scene_.desktop().screens();
  const auto stream = screens.streams().size() - 1;
  const auto start = scene_.environment().monotonicNanoseconds();
  for (std::int64_t i = 0; i < 4; ++i) ASSERT_TRUE(screens.deliverFrame(stream, start + i * 50'000'000));
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(mediaCount("on_mixed_rects_video_data"), 0u) << "fewer than five frames are all held";
  recorder_->end(RecordingStopReason::standard);
  scene_.scheduler.runUntilIdle();
  ASSERT_TRUE(script_.waitFor("on_call_ended"));
  EXPECT_EQ(mediaCount("on_mixed_rects_video_data"), 4u);
}

TEST_F(GoogleMeetMeetingRecorderTest, ACallSpecThatCannotBeHandedOverFailsTheStart) {
  auto recorder = make({call_}, kBrowser, "MEETING-\xff");  // no UTF-8 text
  EXPECT_THROW(recorder->start(false), DesktopSdkError);
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(script_.count("on_call_init"), 0u);
  EXPECT_EQ(scene_.events.count("recording-started"), 0u);
  recorder->abandon();
}

TEST_F(GoogleMeetMeetingRecorderTest, TheStartAndCloseDumpsReadTheBrowsersProcessAndAreSkippedWithoutOne) {
  enableUiDumps();
  const struct {
    std::optional<std::int32_t> targetPid;
    const char* closeDump;  // nullptr: none
  } cases[] = {
      {kBrowser, "pid: 500, "},
      {std::nullopt, nullptr},  // a dump by name could read another browser
  };
  for (const auto& c : cases) {
    const auto beforeStart = uiDumpsAsked().size();
    record(c.targetPid ? std::vector<GoogleMeetWindow>{call_} : std::vector<GoogleMeetWindow>{}, c.targetPid);
    const auto asked = uiDumpsAsked().size();
    if (c.closeDump) {
      ASSERT_EQ(asked, beforeStart + 1);
      EXPECT_EQ(uiDumpsAsked().back().rfind(c.closeDump, 0), 0u);
    } else {
      EXPECT_EQ(asked, beforeStart);
      EXPECT_TRUE(scene_.logged("GoogleMeetMeetingRecorder", "I Skipping start UI recording: no browser process"));
    }
    recorder_->end(RecordingStopReason::standard);
    scene_.scheduler.runUntilIdle();
    ASSERT_TRUE(script_.waitFor("on_call_ended", 10s, c.targetPid ? 1 : 2));
    if (c.closeDump) {
      ASSERT_EQ(uiDumpsAsked().size(), asked + 1);
      EXPECT_EQ(uiDumpsAsked().back().rfind(c.closeDump, 0), 0u);
    } else {
      EXPECT_EQ(uiDumpsAsked().size(), asked);
      EXPECT_TRUE(scene_.logged("GoogleMeetMeetingRecorder", "I Skipping close UI recording: no browser process"));
    }
    recorder_.reset();
    scene_.scheduler.runUntilIdle();
  }
}

TEST_F(GoogleMeetMeetingRecorderTest, TheDumpsRecordOnlyTheCallsWindows) {
  enableUiDumps();
  const auto log = script_.dir().path() / "glimpse.log";
  ::setenv("GLIMPSE_STAND_IN_LOG", log.c_str(), 1);
  record({call_, pip_});
  recorder_->end(RecordingStopReason::standard);
  scene_.scheduler.runUntilIdle();
  ::unsetenv("GLIMPSE_STAND_IN_LOG");
  std::ifstream in(log);
  std::vector<std::string> entries;
  for (std::string line; std::getline(in, line);) entries.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
  // The start and close dumps: the main window and the pop-out, nothing else
  // of the browser.
  EXPECT_EQ(entries, (std::vector<std::string>{"windows,41,42 500", "windows,41,42 500"}));
}

// end() waits for the close dump: when it returns, the dump has reached the
// core, or its failure is logged.
TEST_F(GoogleMeetMeetingRecorderTest, TheCloseDumpIsHandedOverBeforeEndReturnsAndAFailedOneIsLogged) {
  enableUiDumps();
  const struct {
    std::int32_t browser;
    bool uploaded;
  } cases[] = {{kBrowser, true}, {13, false}};  // the stand-in library fails for 13
  for (const auto& c : cases) {
    // Without the call's windows the dump is not taken (and so fails).
    record(c.uploaded ? std::vector<GoogleMeetWindow>{call_} : std::vector<GoogleMeetWindow>{}, c.browser);
    const auto closeUploads = script_.count("debug-file google_meet_ax_tree_close.json 2");
    recorder_->end(RecordingStopReason::standard);
    // Nothing queued has run yet: the scheduler's time stands still.
    EXPECT_EQ(script_.count("debug-file google_meet_ax_tree_close.json 2"), closeUploads + (c.uploaded ? 1 : 0));
    const auto last = scene_.lines("GoogleMeetMeetingRecorder").back();
    const std::string expected =
        c.uploaded ? "I Uploading close UI recording from " : "E Failed to record close UI recording from ";
    EXPECT_EQ(last.rfind(expected, 0), 0u) << last;
    scene_.scheduler.runUntilIdle();
    recorder_.reset();
    scene_.scheduler.runUntilIdle();
  }
}

}  // namespace
}  // namespace plenum
