// The Chromium Meet detector on the simulated desktop and virtual time, its
// browser's Meet store, open tabs and windows scripted: meetings detected,
// updated and closed, what holds a close back and for how long, recordings
// started, refused, stopped and held, and the one "recording-ended" of
// every way a recording can end.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "meet_detector_test_support.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
using test::FakeMeetRecording;
using test::kReview;
using test::kStandup;
using test::meetUrl;
using test::MeetHarness;

TEST(GoogleMeetRecorder, ALiveCallIsDetectedItsTitleFollowedAndItClosesOnTheThirdPassWithoutIt) {
  MeetHarness h;
  h.create();
  h.data->live(kStandup);
  const auto id = h.untilDetected();
  ASSERT_FALSE(id.empty());
  const auto meeting = h.detector->detectedMeeting()->fields();
  EXPECT_EQ(meeting.url, meetUrl(kStandup));
  EXPECT_EQ(meeting.windowIds, std::vector<std::string>{meetUrl(kStandup)});
  EXPECT_EQ(meeting.platform, "google-meet");
  EXPECT_EQ(meeting.title, "Standup");
  EXPECT_TRUE(h.logged("I MeetResolver detect transition: url=https://meet.google.com/abc-defg-hij clientId=client-1 "
                       "sessionMeetUrls=[https://meet.google.com/abc-defg-hij] idb=candidates(1)"));
  EXPECT_TRUE(h.logged("D Polling Google Meet for meeting on Chromium..."));

  auto renamed = kStandup;
  renamed.title = "Standup (moved)";
  h.data->live(renamed);
  h.ticks(60);
  h.data->live(renamed);
  h.ticks(60);
  EXPECT_EQ(h.scene.events.lines(), (std::vector<std::string>{"meeting-detected " + id, "meeting-updated " + id}));
  EXPECT_EQ(h.detector->detectedMeeting()->title(), "Standup (moved)");

  // The call's tab is gone; another Meet page stays open.
  h.data->set({kStandup}, {meetUrl(kReview)});
  ASSERT_TRUE(h.until([&] { return h.detectedId().empty(); }));
  EXPECT_EQ(h.scene.events.lines().back(), "meeting-closed " + id);
  for (const char* line : {"I MeetResolver suppressed (1/3) reason=urlNotInOpenTabs, deferring close",
                           "I MeetResolver suppressed (2/3) reason=urlNotInOpenTabs, deferring close",
                           "I Closing meeting after 3 consecutive non-detect polls; reason=urlNotInOpenTabs"}) {
    EXPECT_TRUE(h.logged(line)) << line;
  }
  EXPECT_GE(h.data->resets(), 1);
}

TEST(GoogleMeetRecorder, AResolutionForAnotherCallClosesTheDetectedOneWithoutRewritingItsAddress) {
  for (const bool inCloseGrace : {false, true}) {
    MeetHarness h;
    h.create();
    h.data->live(kStandup);
    const auto first = h.untilDetected();
    const auto standup = h.detector->detectedMeeting();
    if (inCloseGrace) {
      h.data->set({kStandup}, {});
      ASSERT_TRUE(h.until([&] { return h.logged("I MeetResolver suppressed (1/3) reason=noSessionMeetUrl, deferring close"); }));
    }
    h.data->live(kReview);
    ASSERT_TRUE(h.until([&] { return h.detectedId() != first; }));
    const auto second = h.detectedId();
    EXPECT_EQ(h.scene.events.lines(), (std::vector<std::string>{"meeting-detected " + first, "meeting-closed " + first,
                                                                "meeting-detected " + second}))
        << inCloseGrace;
    EXPECT_EQ(standup->url(), meetUrl(kStandup));
    EXPECT_EQ(standup->windowIds(), std::vector<std::string>{meetUrl(kStandup)});
    EXPECT_EQ(h.detector->detectedMeeting()->url(), meetUrl(kReview));
  }
}

TEST(GoogleMeetRecorder, TheMicrophoneHoldsACloseBackForTenMinutesAtMost) {
  MeetHarness h;
  h.create();
  h.data->live(kStandup);
  const auto id = h.untilDetected();
  h.microphone(true);
  h.data->set({kStandup}, {});
  const std::string held =
      "I Session meet URL missing but browser mic still in use; suppressing close (nilPolls=3, reason=noSessionMeetUrl)";
  ASSERT_TRUE(h.until([&] { return h.logged(held); }));
  h.ticks(540);
  EXPECT_EQ(h.detectedId(), id);
  ASSERT_TRUE(h.until([&] { return h.detectedId().empty(); }, 130));
  EXPECT_EQ(h.scene.events.count("meeting-closed"), 1u);
}

TEST(GoogleMeetRecorder, SessionFilesRotatedAwayHoldACloseBackForTenMinutesWhileTheStoreShowsTheCall) {
  MeetHarness h;
  h.create();
  h.data->live(kStandup);
  const auto id = h.untilDetected();
  // The browser starts a new session file without the call's tab; the store
  // still registers the call.
  h.data->set({kStandup}, {}, "/home/u/.config/chromium/Default/Sessions/Session_2");
  const std::string held =
      "I Session file rotated away from the detected meet URL but IndexedDB still shows it live; suppressing close "
      "(nilPolls=3, reason=noSessionMeetUrl)";
  ASSERT_TRUE(h.until([&] { return h.logged(held); }));
  h.ticks(540);
  EXPECT_EQ(h.detectedId(), id);
  ASSERT_TRUE(h.until([&] { return h.detectedId().empty(); }, 130));
  const auto lines = h.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("I Closing meeting after ") && line.ends_with("reason=noSessionMeetUrl");
  }));
  EXPECT_EQ(h.scene.events.count("meeting-closed"), 1u);
}

TEST(GoogleMeetRecorder, StartRecordingRefusesWhatItCannotRecordAndAFailedStartLeavesNothing) {
  MeetHarness h;
  h.create();
  h.axDisabled = true;
  EXPECT_FALSE(h.detector->startRecording("ANY", "token", {}));
  EXPECT_TRUE(h.logged("W LIFECYCLE: START RECORDING | Refusing platform recording of ANY on Chromium: Chromium AX is "
                       "disabled"));
  h.axDisabled = false;
  EXPECT_FALSE(h.detector->startRecording("ANY", "token", {}));  // nothing detected

  h.data->live(kStandup);
  const auto standup = h.untilDetected();
  EXPECT_FALSE(h.detector->startRecording("UNKNOWN", "token", {}));
  EXPECT_TRUE(h.lines().back().starts_with("W LIFECYCLE: START RECORDING | Skipping recording UNKNOWN -- detected "
                                           "meetings are ["));

  h.failNextStart = true;
  EXPECT_THROW(h.detector->startRecording(standup, "token", {}), DesktopSdkError);
  EXPECT_EQ(h.latestRecording()->calls(), (std::vector<std::string>{"start false", "abandon"}));
  h.detector->stopRecording(standup);
  EXPECT_EQ(h.lines().back(), "I LIFECYCLE: STOP RECORDING | Ignoring stopRecording for " + standup +
                                  " because no recording is active for Chromium.");

  // An earlier meeting's id, once another call is detected.
  h.data->live(kReview);
  ASSERT_TRUE(h.until([&] { return h.detectedId() != standup; }));
  const auto review = h.detectedId();
  try {
    h.detector->startRecording(standup, "token", {});
    ADD_FAILURE() << "an earlier meeting was recorded";
  } catch (const DesktopSdkError& error) {
    EXPECT_EQ(std::string(error.what()), "The window IDs do not match! Got " + standup + ", wanted " + review);
  }

  h.failNextStart = false;
  h.detector->setSystemAudioPermFlag();
  EXPECT_TRUE(h.detector->startRecording(review, "token", {}));
  EXPECT_EQ(h.latestRecording()->calls(), std::vector<std::string>{"start true"});
  EXPECT_EQ(h.latestRecording()->request.meeting->meetingId(), review);
  EXPECT_EQ(h.latestRecording()->request.targetPid, test::kBrowserPid);
  try {
    h.detector->startRecording(review, "token", {});
    ADD_FAILURE() << "re-recording was accepted";
  } catch (const DesktopSdkError& error) {
    EXPECT_STREQ(error.what(), "Trying to re-record a meeting that's already been recorded. This should never happen.");
  }
}

TEST(GoogleMeetRecorder, AStartDecidesOnWhatTheBrowserShowsNowNotOnTheLastPass) {
  MeetHarness h;
  h.create();
  h.data->live(kStandup);
  const auto standup = h.untilDetected();
  ASSERT_FALSE(standup.empty());
  // The browser moved to another call since the last pass: a start of the
  // old one is refused, and the new one records at once.
  h.data->live(kReview);
  try {
    h.detector->startRecording(standup, "token", {});
    ADD_FAILURE() << "a call the browser no longer shows was recorded";
  } catch (const DesktopSdkError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("The window IDs do not match! Got " + standup + ", wanted ", 0), 0u);
  }
  const auto review = h.detectedId();
  EXPECT_NE(review, standup);
  EXPECT_EQ(h.detector->detectedMeeting()->url(), meetUrl(kReview));
  EXPECT_TRUE(h.detector->startRecording(review, "token", {}));
  EXPECT_EQ(h.latestRecording()->request.meeting->meetingId(), review);
  EXPECT_EQ(h.count("meeting-closed"), 1u);
}

// A loop pass's read was out while the browser still showed another call;
// the start's own reads answer first. The older read is dropped when it
// answers: it would have closed the call just recorded.
TEST(GoogleMeetRecorder, ASessionReadOlderThanTheStartsIsDroppedWhenItAnswers) {
  MeetHarness h;
  h.create();
  h.data->live(kStandup);
  const auto standup = h.untilDetected();
  h.data->set({kStandup, kReview}, {meetUrl(kReview)});
  h.data->holdReads(true);
  h.detector->pollForMeetings();
  h.scene.scheduler.runUntilIdle();
  ASSERT_EQ(h.data->heldReads(), 1u);
  h.data->holdReads(false);
  h.data->set({kStandup, kReview}, {meetUrl(kStandup)});
  ASSERT_TRUE(h.detector->startRecording(standup, "token", {}));

  h.data->releaseRead(0);
  h.scene.scheduler.runUntilIdle();
  EXPECT_EQ(h.detectedId(), standup);
  EXPECT_EQ(h.scene.events.lines(), std::vector<std::string>{"meeting-detected " + standup});
  EXPECT_EQ(h.latestRecording()->calls(), std::vector<std::string>{"start false"});
}

// The start waits for its reads; the detector's strand does not: it answers
// while a read is out, and a read that never answers is given up after 30 s.
// Virtual time stands still while the start waits, so the loop runs no pass
// of its own and the reads held are the start's.
TEST(GoogleMeetRecorder, AStartWaitsForItsSessionReadsWithoutHoldingTheStrand) {
  const std::string late = "W The session files of Chromium were not read in time for a fresh pass";
  {
    MeetHarness h({.realStrand = true});
    h.create();
    h.microphone(true);
    h.ticks(5);
    h.data->live(kStandup);
    h.detector->pollForMeetings();
    const auto id = h.detectedId();
    ASSERT_FALSE(id.empty());
    h.data->holdReads(true);
    auto started = std::async(std::launch::async, [&] { return h.detector->startRecording(id, "token", {}); });
    // A check that fails below still lets the start end: its reads answer,
    // or their time limit passes.
    struct Unblock {
      MeetHarness& h;
      ~Unblock() {
        h.data->holdReads(false);
        h.ticks(30);
      }
    } unblock{h};
    ASSERT_TRUE(h.data->waitForHeldReads(1));
    EXPECT_EQ(h.detectedId(), id);  // through the strand
    EXPECT_EQ(started.wait_for(0s), std::future_status::timeout);
    h.data->releaseRead(0);
    ASSERT_TRUE(h.data->waitForHeldReads(2));
    h.data->releaseRead(1);
    EXPECT_TRUE(started.get());
    EXPECT_FALSE(h.logged(late));
  }
  {
    MeetHarness h;
    h.create();
    h.data->live(kStandup);
    const auto id = h.untilDetected();
    h.data->holdReads(true);
    auto started = std::async(std::launch::async, [&] { return h.detector->startRecording(id, "token", {}); });
    ASSERT_TRUE(h.data->waitForHeldReads(1));
    h.ticks(29);
    EXPECT_EQ(h.data->heldReads(), 1u);  // the loop's own passes wait for the read out
    h.ticks(1);
    ASSERT_TRUE(h.data->waitForHeldReads(2));
    h.ticks(30);
    EXPECT_TRUE(started.get());  // on what the last evaluated pass found
    const auto lines = h.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), late), 2);
  }
}

// Google Chrome and Chrome Beta both run "chrome": only the watched
// browser's own record streams hold a close back.
TEST(GoogleMeetRecorder, OnlyItsOwnBrowsersMicrophoneCountsNotAnotherOfTheSameProgramName) {
  const std::string held =
      "I Session meet URL missing but browser mic still in use; suppressing close (nilPolls=3, reason=noSessionMeetUrl)";
  constexpr int kBetaPid = 401;
  for (const bool own : {true, false}) {
    MeetHarness h({.browser = supportedChromiumApps().front()});
    ASSERT_EQ(h.options_.browser.name, "Google Chrome");
    h.scene.desktop().processes().launch(
        {kBetaPid, 1, "chrome", "chrome", "/opt/google/chrome-beta/chrome", std::nullopt});
    h.create();
    h.data->live(kStandup);
    const auto id = h.untilDetected();
    ASSERT_FALSE(id.empty());
    h.microphone(true, own ? test::kBrowserPid : kBetaPid);
    h.data->set({kStandup}, {});
    ASSERT_TRUE(h.until([&] { return h.logged(held) || h.detectedId().empty(); })) << own;
    EXPECT_EQ(h.logged(held), own);
    EXPECT_EQ(h.detectedId().empty(), !own);
  }
}

TEST(GoogleMeetRecorder, WithoutARecorderMakerRecordingIsRefusedWithAClearError) {
  MeetHarness h({.canRecord = false});
  h.create();
  h.data->live(kStandup);
  const auto id = h.untilDetected();
  try {
    h.detector->startRecording(id, "token", {});
    ADD_FAILURE() << "recorded without a recorder";
  } catch (const DesktopSdkError& error) {
    EXPECT_STREQ(error.what(), "Recording Google Meet calls is not available in this build");
  }
}

TEST(GoogleMeetRecorder, StopPauseAndResumeActOnlyOnTheNamedRecordingAndPassesHandItsWindows) {
  MeetHarness h;
  h.create();
  auto recording = h.recordStandup();
  const auto id = recording->request.meeting->meetingId();
  h.windows->pip = 1;
  h.ticks(1);
  h.detector->stopRecording("ANOTHER");
  h.detector->pauseRecording("ANOTHER");
  h.detector->pauseRecording(id);
  h.detector->resumeRecording("ANOTHER");
  h.detector->resumeRecording(id);
  EXPECT_EQ(h.detectedId(), id);
  h.detector->stopRecording(id);
  auto calls = recording->calls();
  calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"start false", "windows 1", "pause", "resume", "end standard"}));
  EXPECT_EQ(h.scene.events.lines(), (std::vector<std::string>{"meeting-detected " + id, "meeting-closed " + id}));
}

// Every way a recording ends sends one "recording-ended": the recorder's own
// report, the hold's time-out, or the hold giving up when the detector goes.
TEST(GoogleMeetRecorder, EveryWayARecordingEndsSendsRecordingEndedOnce) {
  using Step = std::function<void(MeetHarness&, FakeMeetRecording&)>;
  const auto stop = [](MeetHarness& h, FakeMeetRecording& r) { h.detector->stopRecording(r.request.meeting->meetingId()); };
  const auto done = [](MeetHarness&, FakeMeetRecording& r) { r.finish(); };
  const auto timeOut = [](MeetHarness& h, FakeMeetRecording&) { h.ticks(300); };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool timedOut;  // the hold sent it
  };
  const Case cases[] = {
      {"stopped, no done report: the time-out", {stop, timeOut}, true},
      {"stopped, done within the hold", {stop, done, timeOut}, false},
      {"time-out, then a late done", {stop, timeOut, done}, true},
      {"ended with an error, then the time-out",
       {[](MeetHarness& h, FakeMeetRecording&) { h.detector->stopAllRecordings(RecordingStopReason::error); }, timeOut},
       false},
      {"the recorder's error report", {[](MeetHarness& h, FakeMeetRecording& r) { r.request.onError(); h.ticks(1); }, timeOut},
       false},
      {"done before the hold exists", {done, stop, timeOut}, false},
      {"done while end() still runs",
       {[](MeetHarness&, FakeMeetRecording& r) { r.whileEnding = [&r] { r.finish(); }; }, stop, timeOut}, false},
      {"the browser quits", {[](MeetHarness& h, FakeMeetRecording&) { h.scene.desktop().processes().exit(test::kBrowserPid); },
                             timeOut}, true},
      {"the detector goes away", {[](MeetHarness& h, FakeMeetRecording&) { h.detector.reset(); }}, true},
  };
  for (const auto& c : cases) {
    MeetHarness h;
    h.create();
    auto recording = h.recordStandup();
    for (const auto& step : c.steps) step(h, *recording);
    h.scene.scheduler.runUntilIdle();
    EXPECT_EQ(h.count("recording-ended"), 1u) << c.name;
    const auto calls = recording->calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.starts_with("end "); }), 1)
        << c.name;
    const std::string emitted = "I LIFECYCLE: STOP RECORDING | Emitting recording-ended for " +
                                recording->request.meeting->meetingId() + " due to shutdown hold timeout";
    EXPECT_EQ(h.logged(emitted), c.timedOut) << c.name;
  }
}

TEST(GoogleMeetRecorder, ThreeThreadsClosingOneRecordingAtOnceEndItOnce) {
  for (int round = 0; round < 20; ++round) {
    MeetHarness h({.realStrand = true});
    h.create();
    h.microphone(true);  // every pass a full one: the loop's virtual time stands still here
    h.ticks(5);
    h.data->live(kStandup);
    h.detector->pollForMeetings();
    const auto id = h.detectedId();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(h.detector->startRecording(id, "token", {}));
    auto recording = h.latestRecording();
    std::vector<std::thread> closers;
    closers.emplace_back([&] { h.detector->stopRecording(id); });
    closers.emplace_back([&] { h.detector->stopAllRecordings(RecordingStopReason::standard); });
    closers.emplace_back([&] { recording->request.onError(); });
    for (auto& closer : closers) closer.join();
    h.detector->detectedMeeting();  // what the error report queued has run
    h.scene.scheduler.advance(300s);
    EXPECT_EQ(h.count("recording-ended"), 1u);
    EXPECT_EQ(h.count("meeting-closed"), 1u);
    const auto calls = recording->calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.starts_with("end "); }), 1);
  }
}

}  // namespace
}  // namespace plenum
