// The Teams app detector on the simulated desktop and virtual time, its
// windows and link lookups scripted: meetings detected with their link,
// closed after the post-call check, the link tried again with its back-off,
// and recordings stopped only by their own id.

#include <gtest/gtest.h>

#include <mutex>

#include "frame_test_support.h"
#include "plenum/capture/mic_hal_monitor.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/teams/teams_recorder.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

constexpr int kTeamsPid = 600;
const std::string kLink = "https://teams.microsoft.com/meet/123456789?p=Secret1";

class ScriptedWindows final : public TeamsAppWindowSource {
 public:
  std::vector<TeamsAppWindow> meetingWindows(int) override {
    std::lock_guard lock(mutex_);
    return windows;
  }
  std::vector<std::pair<std::string, std::string>> windowTitles() override {
    std::lock_guard lock(mutex_);
    return titles;
  }
  TeamsPostCallCheck postCallCheck(int, const std::string& title) override {
    std::lock_guard lock(mutex_);
    checkedTitles.push_back(title);
    return check;
  }
  // One call window in the compact view, its title also in the window list.
  void call(bool inList = true) {
    std::lock_guard lock(mutex_);
    windows = {{nullptr, "Meeting compact view | Weekly sync | Microsoft Teams", "Weekly sync", 7}};
    titles.clear();
    if (inList) titles = {{"Weekly sync | Microsoft Teams", "Microsoft Teams"}};
  }

  std::mutex mutex_;
  std::vector<TeamsAppWindow> windows;
  std::vector<std::pair<std::string, std::string>> titles;
  TeamsPostCallCheck check;
  std::vector<std::string> checkedTitles;
};

struct FakeRecording final : TeamsMeetingRecording {
  std::shared_ptr<RecordingEndedLatch> endedLatch;
  std::vector<std::string> calls;
  void start(bool) override { calls.push_back("start"); }
  void end(RecordingStopReason reason) override { calls.push_back("end " + std::string(toString(reason))); }
  void pause() override { calls.push_back("pause"); }
  void resume() override { calls.push_back("resume"); }
  void abandon() override { calls.push_back("abandon"); }
  void updateMainWindows(std::vector<std::shared_ptr<AXUIWrapper>>, bool) override {}
  const std::shared_ptr<RecordingEndedLatch>& latch() const override { return endedLatch; }
};

class TeamsRecorderTest : public ::testing::Test {
 protected:
  TeamsRecorderTest() {
    scene_.addMicrophoneAndSpeakers();
    scene_.desktop().processes().launch(
        {kTeamsPid, 1, TeamsRecorder::kApplicationId, "teams", "/opt/teams/teams", std::nullopt});
    auto environment = scene_.recorderEnvironment();
    hal_ = MicHalMonitor::create(environment.capture);
    TeamsRecorder::Sources sources;
    sources.microphone = {nullptr, hal_, false, nullptr};
    sources.windows = windows_;
    sources.links = [this](bool allowStale, auto done) {
      staleAllowed_.push_back(allowStale);
      TeamsLinkComparison comparison;
      comparison.result = link_ ? "agree" : "neither";
      comparison.legacyUrl = link_;
      comparison.idbStatus = "ok";
      done(link_, comparison);
    };
    sources.dataSummary = [this]() -> std::optional<TeamsDataSummary> {
      ++summaries_;
      return TeamsDataSummary{{"https://teams.microsoft.com/l/meetup-join/", "https://teams.live.com/meet/"},
                              {"meeting"}};
    };
    sources.recordings = [this](TeamsRecordingRequest request) {
      auto recording = std::make_shared<FakeRecording>();
      recording->endedLatch = std::make_shared<RecordingEndedLatch>(scene_.events, request.meeting);
      recordings_.push_back(recording);
      return recording;
    };
    detector_ = TeamsRecorder::create(PlenumDesktopSdkConfig{}, environment, std::move(sources));
    detector_->start();
    scene_.scheduler.runUntilIdle();
  }
  ~TeamsRecorderTest() override { detector_.reset(); }

  // One pass to its end (the link lookup's answer included); while nothing
  // is detected the idle minute goes by first.
  void passes(int count) {
    for (int i = 0; i < count; ++i) {
      if (!detector_->detectedMeeting()) scene_.scheduler.advance(61s);
      detector_->pollForMeetings();
      scene_.scheduler.runUntilIdle();
    }
  }
  std::string detect() {
    windows_->call();
    passes(1);
    auto meeting = detector_->detectedMeeting();
    return meeting ? meeting->meetingId() : "";
  }
  std::vector<std::string> events() const { return scene_.events.lines(); }
  std::vector<std::string> lines() const { return scene_.lines("TeamsRecorder"); }
  bool logged(const std::string& line) const { return scene_.logged("TeamsRecorder", line); }

  test::FrameScene scene_;
  std::shared_ptr<ScriptedWindows> windows_ = std::make_shared<ScriptedWindows>();
  std::shared_ptr<MicHalMonitor> hal_;
  std::shared_ptr<TeamsRecorder> detector_;
  std::optional<std::string> link_ = kLink;
  std::vector<bool> staleAllowed_;
  int summaries_ = 0;
  std::vector<std::shared_ptr<FakeRecording>> recordings_;
};

TEST_F(TeamsRecorderTest, ACallWindowIsAMeetingWithItsLinkAndTheCallsTitleAloneIsCheckedAfterThreePasses) {
  const struct {
    const char* name;
    TeamsPostCallCheck check;
    bool closed;
    const char* line;
  } cases[] = {
      {"the app cannot be read", {false, 0, false}, false, nullptr},
      {"the window is gone", {true, 0, false}, true,
       "I teamsOpenSomewhere: post-call confirmation - window 'Weekly sync | Microsoft Teams' not found in AX (app "
       "accessible), treating as dead"},
      {"the window still holds the hang-up button", {true, 1, true}, false, nullptr},
      {"the window has no hang-up button", {true, 1, false}, true,
       "I teamsOpenSomewhere: post-call confirmation - window 'Weekly sync | Microsoft Teams' visible in AX but no "
       "hangup-button, treating as dead"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = detect();
    ASSERT_FALSE(id.empty());
    auto meeting = detector_->detectedMeeting();
    EXPECT_EQ(meeting->platform(), "teams");
    EXPECT_EQ(meeting->title(), "Weekly sync");
    EXPECT_EQ(meeting->url(), kLink);
    EXPECT_EQ(meeting->windowIds(), (std::vector<std::string>{"7"}));
    EXPECT_EQ(events().back(), "meeting-detected " + id);

    // The call window goes; its title stays in the window list.
    windows_->windows.clear();
    windows_->check = c.check;
    passes(2);
    EXPECT_EQ(lines().back(), "I teamsOpenSomewhere: windows-only state, poll count 2/3");
    passes(1);
    EXPECT_EQ(windows_->checkedTitles.back(), "Weekly sync | Microsoft Teams");
    EXPECT_EQ(events().back(), (c.closed ? "meeting-closed " : "meeting-detected ") + id);
    if (c.line) {
      EXPECT_TRUE(logged(c.line));
    }
    // Whatever the check said, the call's title leaving the list ends it.
    windows_->titles.clear();
    passes(1);
    EXPECT_EQ(events().back(), "meeting-closed " + id);
  }
  // One resolution line per meeting, written when its link was found; no
  // passcode in it.
  std::size_t resolutions = 0;
  for (const auto& line : lines()) {
    if (line.rfind("I teams_link_resolution ", 0) != 0) continue;
    ++resolutions;
    EXPECT_NE(line.find(" result=agree legacy_url=https://teams.microsoft.com/meet/123456789?p=<redacted> idb_url=null"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(" attempt=0 "), std::string::npos) << line;
  }
  EXPECT_EQ(resolutions, std::size(cases));
  for (const auto& line : lines()) EXPECT_EQ(line.find("Secret1"), std::string::npos) << line;
}

TEST_F(TeamsRecorderTest, ALinkNotFoundIsTriedAgainBackingOffAfterTenFailures) {
  link_ = std::nullopt;
  const std::string id = detect();
  ASSERT_FALSE(id.empty());
  EXPECT_FALSE(detector_->detectedMeeting()->url());
  passes(11);  // one try each; the eleventh failure starts the back-off
  EXPECT_EQ(staleAllowed_, (std::vector<bool>{false, false, false, false, true, true, true, true, true, true, true,
                                              true}));
  EXPECT_TRUE(logged("I Backing off Teams URL detection. attempts: 11 interval_polls: 2 max_interval_polls: 60"));
  // The data was summarised once, on the eleventh failure.
  EXPECT_EQ(summaries_, 1);
  EXPECT_TRUE(logged("W Failed to get Teams link after 10 tries! url_prefixes: [\"https://teams.microsoft.com/l/meetup-join/\", "
                     "\"https://teams.live.com/meet/\"] record_types: [\"meeting\"]"));
  passes(1);  // skipped
  EXPECT_EQ(staleAllowed_.size(), 12u);
  link_ = kLink;
  passes(1);
  EXPECT_EQ(detector_->detectedMeeting()->url(), kLink);
  EXPECT_EQ(events().back(), "meeting-updated " + id);
  EXPECT_NE(lines().back().find(" attempt=11 "), std::string::npos) << lines().back();
  passes(3);
  EXPECT_EQ(staleAllowed_.size(), 13u);  // no more tries once the link is known
}

TEST_F(TeamsRecorderTest, ARecordingStopsOnlyByItsOwnIdAndTheAppsExitClosesTheMeeting) {
  const std::string id = detect();
  ASSERT_TRUE(detector_->startRecording(id, "upload-token", {}));
  detector_->stopRecording("another");
  EXPECT_EQ(lines().back(),
            "I LIFECYCLE: STOP RECORDING | Ignoring stopRecording for another because no recording is active for Teams.");
  EXPECT_EQ(recordings_[0]->calls, (std::vector<std::string>{"start"}));
  scene_.desktop().processes().exit(kTeamsPid);
  scene_.scheduler.runUntilIdle();
  EXPECT_TRUE(logged("I Teams App closed."));
  EXPECT_EQ(events().back(), "meeting-closed " + id);
  EXPECT_EQ(recordings_[0]->calls.back(), "end meetingClosed");
}

}  // namespace
}  // namespace plenum
