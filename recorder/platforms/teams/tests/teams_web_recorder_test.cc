// The Teams web detector on the simulated desktop and virtual time: the
// browser's session files written in a temporary home, its call windows
// scripted, the join link from a real browser's IndexedDB records; meetings
// detected, updated and closed, recordings started, refused, stopped only
// by their own id, and the browser's exit.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/manual_scheduler.h"
#include "frame_test_support.h"
#include "plenum/capture/mic_hal_monitor.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/teams/teams_web_recorder.h"

#include "plenum/logging/diagnostic_event_logger.h"
#include "session_file_bytes.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kBrowserPid = 500;
const std::string kCallTab = "https://teams.microsoft.com/v2/?meetingjoin=true#/l/meetup-join/19:x";
// The join link of the newer call in the browser fixture's stored Teams
// records (a real Chromium wrote them through the stand-in Teams page).
const std::string kFixtureLink = "https://teams.microsoft.com/meet/3141592653?p=Fx7Kq2";

TEST(TeamsWebMeetingTitle, KeepsTheMeetingsNameFromTheWindowTitle) {
  const struct {
    std::optional<std::string> window;
    std::optional<std::string> title;
  } cases[] = {
      {"(2) Calendar | Weekly sync | Microsoft Teams", "Weekly sync"},
      {"Weekly sync | Microsoft Teams - Google Chrome", "Weekly sync"},
      {"Weekly sync - Google Chrome", "Weekly sync"},
      {"Chat | Weekly sync - Microsoft Teams", "Weekly sync"},
      {"  Standup   ", "Standup"},
      {"| Microsoft Teams", ""},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(teamsWebMeetingTitle(c.window, "Google Chrome"), c.title) << c.window.value_or("nil");
  }
}

class ScriptedWebWindows final : public TeamsWebWindowSource {
 public:
  TeamsWebScan scan(int) override {
    std::lock_guard lock(mutex_);
    ++scans_;
    return scan_;
  }
  // Call windows with these ids (titled "Weekly sync | Microsoft Teams"),
  // the one at `selected` on the Teams tab.
  void set(std::vector<std::uint32_t> ids, std::optional<std::size_t> selected = 0) {
    std::lock_guard lock(mutex_);
    scan_ = {};
    for (auto id : ids) scan_.windows.push_back({nullptr, "Weekly sync | Microsoft Teams - Chromium", id});
    scan_.selected = ids.empty() ? std::nullopt : selected;
  }
  int scans() const {
    std::lock_guard lock(mutex_);
    return scans_;
  }

 private:
  mutable std::mutex mutex_;
  TeamsWebScan scan_;
  int scans_ = 0;
};

struct FakeWebRecording final : TeamsMeetingRecording {
  TeamsRecordingRequest request;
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
  void updateMainWindows(std::vector<std::shared_ptr<AXUIWrapper>> windows, bool force) override {
    calls.push_back("windows " + std::to_string(windows.size()) + (force ? " forced" : ""));
  }
  const std::shared_ptr<RecordingEndedLatch>& latch() const override { return endedLatch; }
};

class TeamsWebRecorderTest : public ::testing::Test {
 protected:
  TeamsWebRecorderTest() {
    scene_.addMicrophoneAndSpeakers();
    desktop().processes().launch(
        {kBrowserPid, 1, "chromium", "chromium", "/usr/lib/chromium/chromium", std::nullopt});
    fs::create_directories(home_.path() / ".config/chromium");
    fs::copy("../../../formats/tests/fixtures/chromium/teams", home_.path() / ".config/chromium",
             fs::copy_options::recursive);
    tabs({"https://example.org/"});
    create();
  }
  ~TeamsWebRecorderTest() override { detector_.reset(); }

  void create() {
    auto environment = scene_.recorderEnvironment();
    fs::create_directories(home_.path() / "diagnostics");
    fs::permissions(home_.path() / "diagnostics", fs::perms::owner_all);
    diagnostics_ = DiagnosticEventLogger::create({scene_.logContext, home_.path() / "diagnostics",
                                                  scene_.scheduler.makeQueue("DiagnosticEventLoggerQueue"),
                                                  scene_.scheduler.makeQueue("DiagnosticEventLoggerTimerQueue")});
    environment.diagnosticEvents = diagnostics_;
    hal_ = MicHalMonitor::create(environment.capture);
    TeamsWebRecorder::Sources sources;
    sources.microphone = {nullptr, hal_, false, nullptr};
    sources.windows = windows_;
    sources.readers = {home_.path(), &readersTime_, scene_.logContext, [] { return false; }, {}};
    sources.enableAccessibility = [this](int pid) { accessibilityFor_.push_back(pid); };
    sources.appVersion = [] { return std::optional<std::string>("120.0"); };
    sources.recordings = [this](TeamsRecordingRequest request) {
      auto recording = std::make_shared<FakeWebRecording>();
      recording->endedLatch = std::make_shared<RecordingEndedLatch>(scene_.events, request.meeting);
      recording->request = std::move(request);
      recording->failStart = failNextStart_;
      recordings_.push_back(recording);
      return recording;
    };
    detector_ = TeamsWebRecorder::create(PlenumDesktopSdkConfig{}, environment, std::move(sources),
                                         supportedChromiumApps().back());
    detector_->start();
    scene_.scheduler.runUntilIdle();
  }

  platform::sim::Desktop& desktop() { return scene_.desktop(); }
  // The browser's open tabs, as its newest session file lists them.
  void tabs(const std::vector<std::string>& urls) {
    const fs::path file = home_.path() / ".config/chromium/Default/Sessions/Session_13441753235611649";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << test::sessionWith(1, urls);
  }
  void microphone(bool on, int pid = kBrowserPid) {
    std::vector<platform::AudioRecordingClient> clients;
    if (on) clients.push_back({1, pid, 1, "", true});
    desktop().audioDevices().setRecordingClients(std::move(clients));
    scene_.scheduler.advance(50ms);  // the sound server's changes are taken together
  }
  // Runs `count` passes to their end (session read and link lookup). While
  // no meeting is detected and the microphone is quiet, passes come at most
  // once a minute: the minute goes by first.
  void passes(int count) {
    for (int i = 0; i < count; ++i) {
      if (!detector_->detectedMeeting()) scene_.scheduler.advance(61s);
      detector_->pollForMeetings();
      scene_.scheduler.runUntilIdle();
    }
  }
  std::string detectedId() const {
    auto meeting = detector_->detectedMeeting();
    return meeting ? meeting->meetingId() : "";
  }
  std::string detect() {
    tabs({kCallTab});
    windows_->set({41});
    passes(1);
    return detectedId();
  }
  std::vector<std::string> events() const { return scene_.events.lines(); }
  std::vector<std::string> lines() const { return scene_.lines("TeamsWebRecorder"); }
  bool logged(const std::string& line) const { return scene_.logged("TeamsWebRecorder", line); }

  qmtest::TempDir home_;
  test::FrameScene scene_;
  // The readers' clock: an hour after the stored call started
  // (2026-12-10T09:30Z), so that its link is a recent one.
  base::ManualScheduler readersTime_{base::SystemTime(std::chrono::seconds(1796895000)) + 1h};
  std::shared_ptr<ScriptedWebWindows> windows_ = std::make_shared<ScriptedWebWindows>();
  std::shared_ptr<MicHalMonitor> hal_;
  std::shared_ptr<DiagnosticEventLogger> diagnostics_;
  std::shared_ptr<TeamsWebRecorder> detector_;
  std::vector<std::shared_ptr<FakeWebRecording>> recordings_;
  std::vector<int> accessibilityFor_;
  bool failNextStart_ = false;
};

TEST_F(TeamsWebRecorderTest, AMeetingNeedsATeamsTabAndACallWindowAndCarriesTheLinkFromTheStoredRecords) {
  EXPECT_EQ(accessibilityFor_, (std::vector<int>{kBrowserPid}));
  EXPECT_TRUE(logged("I Teams web host found/opened. PID: 500, bundleId: org.chromium.Chromium, app title: Chromium"));
  const struct {
    const char* name;
    std::vector<std::string> tabs;
    std::vector<std::uint32_t> windows;
    const char* line;
  } alone[] = {
      {"a Teams tab without a call window", {kCallTab, "https://example.org/"}, {},
       "I TeamsWebResolver: session=true ax=false micOpen=false sessionTeamsUrlCount=1"},
      {"a call window without a Teams tab", {"https://example.org/"}, {41},
       "I TeamsWebResolver: session=false ax=true micOpen=false sessionTeamsUrlCount=0"},
  };
  for (const auto& c : alone) {
    tabs(c.tabs);
    windows_->set(c.windows);
    passes(1);
    EXPECT_TRUE(logged(c.line)) << c.name;
    EXPECT_TRUE(events().empty()) << c.name;
  }

  const std::string id = detect();
  ASSERT_FALSE(id.empty());
  auto meeting = detector_->detectedMeeting();
  EXPECT_EQ(meeting->platform(), "teams-web");
  EXPECT_EQ(meeting->title(), "Weekly sync");
  EXPECT_EQ(meeting->windowIds(), (std::vector<std::string>{"41"}));
  EXPECT_EQ(meeting->url(), kFixtureLink);
  // Announced at once; the stored link, found afterwards, comes as an update.
  EXPECT_EQ(events(), (std::vector<std::string>{"meeting-detected " + id, "meeting-updated " + id}));
  const auto announced = scene_.events.all().front().payload.value("window", nlohmann::json::object());
  EXPECT_TRUE(announced.value("url", nlohmann::json()).is_null()) << announced.dump();
  EXPECT_TRUE(logged("I TeamsWebResolver detect transition: sessionTeamsUrlCount=1"));
  // One line per pass (the first at start), in the detector's words.
  const auto all = lines();
  EXPECT_EQ(std::count(all.begin(), all.end(), "D Polling Teams web for meeting on Chromium..."), 4);
  EXPECT_EQ(std::count(all.begin(), all.end(), "D Polling teams web for meeting..."), 0);
  // The passcode stays out of the log.
  EXPECT_TRUE(logged("I TeamsWebResolver link lookup on Chromium: status=ok url=https://teams.microsoft.com/meet/"
                     "3141592653?p=<redacted>"));
  for (const auto& line : scene_.lines("TeamsWebRecorder")) EXPECT_EQ(line.find("Fx7Kq2"), std::string::npos) << line;
  // The lookup's result is a diagnostic event, its passcode left out.
  std::ifstream log(diagnostics_->logPath());
  std::string event;
  ASSERT_TRUE(std::getline(log, event));
  const auto parsed = nlohmann::json::parse(event);
  EXPECT_EQ(parsed.at("type"), "teams_link_found");
  EXPECT_EQ(parsed.at("url"), "https://teams.microsoft.com/meet/3141592653?p=<redacted>");
  EXPECT_TRUE(parsed.at("unix_ms").is_number_integer());
  passes(3);
  EXPECT_EQ(events().size(), 2u);  // never announced twice while the call stays
}

TEST_F(TeamsWebRecorderTest, TheSelectedTeamsTabsWindowReplacesTheIdsAndLosingItClosesAfterThreePasses) {
  const std::string id = detect();
  ASSERT_FALSE(id.empty());
  windows_->set({41, 42}, 1);  // the Teams tab moved to another window
  passes(1);
  EXPECT_EQ(detector_->detectedMeeting()->windowIds(), (std::vector<std::string>{"42"}));
  EXPECT_EQ(events().back(), "meeting-updated " + id);
  passes(1);
  EXPECT_EQ(scene_.events.count("meeting-updated"), 2u);  // the link, the new window; unchanged ids: no event

  // Another tab selected: the call window no longer counts.
  windows_->set({41, 42}, std::nullopt);
  passes(2);
  EXPECT_TRUE(logged("I Teams web non-detect poll 2/3, deferring close"));
  // The microphone in use keeps the meeting and starts the count again.
  microphone(true);
  passes(1);
  EXPECT_TRUE(logged("I Teams web non-detect while mic is active; preserving meeting and resetting nil poll count"));
  microphone(false);
  passes(2);
  EXPECT_EQ(lines().back(), "I Teams web non-detect poll 2/3, deferring close");
  EXPECT_EQ(detectedId(), id);
  passes(1);
  EXPECT_TRUE(logged("I Closing Teams web meeting after 3 consecutive non-detect polls"));
  EXPECT_EQ(events().back(), "meeting-closed " + id);
}

// Another browser whose program has the same name (a build of its own
// elsewhere on the disk) using the microphone keeps no meeting of this one.
TEST_F(TeamsWebRecorderTest, OnlyItsOwnBrowsersMicrophoneKeepsTheMeeting) {
  constexpr int kOtherBuildPid = 501;
  desktop().processes().launch({kOtherBuildPid, 1, "chromium", "chromium", "/opt/chromium-dev/chromium", std::nullopt});
  const std::string id = detect();
  ASSERT_FALSE(id.empty());
  windows_->set({41}, std::nullopt);
  microphone(true, kOtherBuildPid);
  passes(3);
  EXPECT_FALSE(logged("I Teams web non-detect while mic is active; preserving meeting and resetting nil poll count"));
  EXPECT_EQ(events().back(), "meeting-closed " + id);
}

TEST_F(TeamsWebRecorderTest, RecordingsStartOnlyForTheDetectedMeetingAndStopOnlyByTheirOwnId) {
  EXPECT_FALSE(detector_->startRecording("none", "upload-token", {}));
  const std::string first = detect();
  ASSERT_FALSE(first.empty());
  EXPECT_FALSE(detector_->startRecording("another", "upload-token", {}));
  EXPECT_EQ(lines().back().rfind("W LIFECYCLE: START RECORDING | Skipping Teams web recording another -- detected "
                                 "meetings are ",
                                 0),
            0u);

  // A start that fails leaves nothing registered: the host may try again.
  failNextStart_ = true;
  EXPECT_THROW(detector_->startRecording(first, "upload-token", {}), DesktopSdkError);
  EXPECT_EQ(recordings_.back()->calls, (std::vector<std::string>{"start false", "abandon"}));
  failNextStart_ = false;
  detector_->setSystemAudioPermFlag();
  ASSERT_TRUE(detector_->startRecording(first, "upload-token", {}));
  auto recording = recordings_.back();
  EXPECT_EQ(recording->request.processName, "Chromium");
  EXPECT_EQ(recording->request.targetPid, kBrowserPid);
  EXPECT_EQ(recording->request.windows.size(), 1u);
  EXPECT_EQ(recording->calls.front(), "start true");
  EXPECT_TRUE(logged("I Chromium (org.chromium.Chromium) version: 120.0"));
  try {
    detector_->startRecording(first, "upload-token", {});
    ADD_FAILURE() << "a meeting was recorded twice";
  } catch (const DesktopSdkError& error) {
    EXPECT_STREQ(error.what(), "Trying to re-record a Teams web meeting that's already been recorded.");
  }

  // Commands naming another meeting leave the recording alone.
  detector_->stopRecording("another");
  detector_->pauseRecording("another");
  EXPECT_EQ(lines().back(), "I LIFECYCLE: STOP RECORDING | Ignoring stopRecording for another because no Teams web "
                            "recording is active.");
  passes(1);
  EXPECT_EQ(recording->calls.back(), "windows 1");
  detector_->pauseRecording(first);
  detector_->resumeRecording(first);
  detector_->stopRecording(first);
  EXPECT_EQ(recording->calls, (std::vector<std::string>{"start true", "windows 1", "windows 1", "windows 1", "pause",
                                                        "resume", "end standard"}));
  EXPECT_EQ(events().back(), "meeting-closed " + first);
  EXPECT_EQ(detector_->shutdownHold().heldCount(), 1u);
  EXPECT_TRUE(logged("I LIFECYCLE: STOP RECORDING | Holding Teams web recorder " + first +
                     " until done callback or timeout"));
  // No done report: the hold's time-out tells the host once.
  scene_.scheduler.advance(301s);
  EXPECT_EQ(scene_.events.recordingLines(), (std::vector<std::string>{"recording-ended " + first}));
  EXPECT_TRUE(logged("I LIFECYCLE: STOP RECORDING | Releasing held Teams web recorder " + first + " after timeout"));

  // The call goes on: the next pass detects a new meeting, which the closed
  // one's id does not name.
  passes(1);
  const std::string second = detectedId();
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  try {
    detector_->startRecording(first, "upload-token", {});
    ADD_FAILURE() << "an earlier meeting was recorded";
  } catch (const DesktopSdkError& error) {
    EXPECT_STREQ(error.what(), ("Trying to re-record a Teams web meeting that's already been recorded."));
  }
}

TEST_F(TeamsWebRecorderTest, TheRecordersErrorStopsItsRecordingAndItsDoneReleasesTheHold) {
  const std::string id = detect();
  ASSERT_TRUE(detector_->startRecording(id, "upload-token", {}));
  auto recording = recordings_.back();
  // Reports come on the recorder's own threads.
  std::thread([&] { recording->request.onError(); }).join();
  EXPECT_TRUE(logged("I LIFECYCLE: STOP RECORDING | Teams web recorder error callback called"));
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(recording->calls.back(), "end error");
  EXPECT_EQ(detector_->shutdownHold().heldCount(), 1u);
  EXPECT_TRUE(scene_.events.recordingLines().empty());

  std::thread([&] { recording->request.onDone(); }).join();
  EXPECT_TRUE(logged("I LIFECYCLE: STOP RECORDING | Teams web recorder done callback called"));
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(detector_->shutdownHold().heldCount(), 0u);
  EXPECT_TRUE(logged("I LIFECYCLE: STOP RECORDING | Releasing held Teams web recorder " + id + " after done"));
  // The recorder told the host itself; the hold's time-out no longer comes.
  scene_.scheduler.advance(301s);
  EXPECT_TRUE(scene_.events.recordingLines().empty());
}

TEST_F(TeamsWebRecorderTest, TheBrowsersExitClosesTheMeetingAndEndsItsRecording) {
  const std::string id = detect();
  ASSERT_TRUE(detector_->startRecording(id, "upload-token", {}));
  desktop().processes().exit(kBrowserPid);
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(events().back(), "meeting-closed " + id);
  EXPECT_EQ(recordings_[0]->calls.back(), "end meetingClosed");
  detector_->pollForMeetings();
  EXPECT_EQ(lines().back(), "D Teams web host is not running on Chromium, skipping poll");
}

TEST(TeamsWebChromiumRecorder, ChromiumAccessibilitySwitchedOffMakesNoDetectors) {
  test::FrameScene scene;
  auto sources = [](const ChromiumAppInfo&) { return TeamsWebRecorder::Sources{}; };
  TeamsWebChromiumRecorder off(PlenumDesktopSdkConfig{}, scene.recorderEnvironment(), sources,
                               supportedChromiumApps(), true);
  EXPECT_TRUE(off.children().empty());
  EXPECT_FALSE(off.startRecording("any", "upload-token", {}));
}

}  // namespace
}  // namespace plenum
