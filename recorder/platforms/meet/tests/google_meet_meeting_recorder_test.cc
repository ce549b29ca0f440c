// The Meet in-meeting recorder on the simulated desktop with the stand-in
// core library and the loopback provider server: the call window captured
// after the join, the scrape tick's roster, host and microphone reaching the
// core, a move into the pop-out captured again, the local share followed
// once a second, and the end.
#include "plenum/meet/google_meet_meeting_recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "frame_test_support.h"
#include "in_meeting_recorder_test_support.h"
#include "kestrel_test_support.h"
#include "platform/sim/ax_trees.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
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

  void record(std::vector<GoogleMeetWindow> windows) {
    provider_.setRecordingConfig(json{{"video_mixed_mp4", json::object()}});
    MeetingFields fields;
    fields.meetingId = "MEETING-1";
    fields.platform = "google-meet";
    GoogleMeetRecordingRequest request;
    request.meeting = std::make_shared<Meeting>(fields);
    request.config = PlenumDesktopSdkConfig{provider_.baseUrl()};
    request.windows = std::move(windows);
    request.uploadToken = "upload-token-1";
    request.targetPid = kBrowser;
    request.applicationTitle = "chromium";
    recorder_ = GoogleMeetMeetingRecorder::create(scene_.recorderEnvironment(), {toolkit_}, std::move(request));
    recorder_->start(false);
    ASSERT_TRUE(waitFor([&] { return scene_.events.count("recording-started") == 1; }));
    scene_.scheduler.runUntilIdle();
  }
  GoogleMeetWindow call_, pip_;
  std::shared_ptr<GoogleMeetMeetingRecorder> recorder_;
};

TEST_F(GoogleMeetMeetingRecorderTest, CapturesTheCallReportsTheRosterAndFollowsThePopOut) {
  record({call_});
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

}  // namespace
}  // namespace plenum
