// Whether a browser window still shows the Meet call after its title
// changed, and the detector's recording told about it as the user switches
// tabs on the simulated desktop.

#include <gtest/gtest.h>

#include <algorithm>

#include "meet_detector_test_support.h"
#include "plenum/meet/meet_title_observer.h"

namespace plenum {
namespace {

using test::kStandup;
using test::meetUrl;
using test::MeetHarness;

TEST(MeetTitleObserver, OnlyTheCallsAddressOrMeetingCodeMarksItsTab) {
  const std::string call = "https://meet.google.com/abc-defg-hij";
  struct Case {
    const char* name;
    TabEvidence evidence;
    bool shows;
  };
  const Case cases[] = {
      {"the call's page", {"Standup - Chromium", "Standup", call + "?authuser=0"}, true},
      {"the code in the window title", {"Meet - abc-defg-hij - Chromium", std::nullopt, std::nullopt}, true},
      {"the code in the page title", {"", "Meet - ABC-DEFG-HIJ", std::nullopt}, true},
      {"a title with Meet in it", {"Meeting notes - Chromium", "Meeting notes", "https://docs.example/notes"}, false},
      {"Meet's host in the title", {"meet.google.com - Chromium", std::nullopt, std::nullopt}, false},
      {"another call's page", {"Meet - xyz-abcd-efg", "Meet - xyz-abcd-efg", "https://meet.google.com/xyz-abcd-efg"},
       false},
      {"an unreadable window", {"", std::nullopt, std::nullopt}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(showsMeetCall(c.evidence, call), c.shows) << c.name;
  EXPECT_FALSE(showsMeetCall({"Meet - abc-defg-hij", std::nullopt, call}, std::nullopt));
}

class MeetTabSwitchTest : public ::testing::Test {
 protected:
  MeetTabSwitchTest() {
    h_.browserWindow("Meet - abc-defg-hij", meetUrl(kStandup));
    h_.create();
    recording_ = h_.recordStandup();
    h_.ticks(1);
  }
  // The tab-visibility calls the recording heard.
  std::vector<std::string> heard() const {
    std::vector<std::string> calls;
    for (const auto& call : recording_->calls()) {
      if (call == "pending" || call == "on-tab" || call == "off-tab") calls.push_back(call);
    }
    return calls;
  }
  // How often a read of the windows confirmed the call's tab to the recording.
  long confirmations() const {
    const auto calls = recording_->calls();
    return std::count(calls.begin(), calls.end(), "confirmed");
  }
  void showTab(const std::string& title, const std::string& address) {
    h_.showTab(title, address);
    h_.scene.scheduler.runUntilIdle();
  }

  MeetHarness h_;
  std::shared_ptr<test::FakeMeetRecording> recording_;
};

TEST_F(MeetTabSwitchTest, SwitchingAwayAndBackIsToldToTheRecordingAndLoggedOnce) {
  showTab("Meeting notes", "https://docs.example/notes");
  showTab("Meet - abc-defg-hij", meetUrl(kStandup));
  EXPECT_EQ(heard(), (std::vector<std::string>{"pending", "off-tab", "pending", "on-tab"}));
  EXPECT_TRUE(h_.logged(
      "I Tab visibility changed on Chromium: OFF Meet tab (windowTitle: 'Meeting notes - Chromium', effectiveTitle: "
      "'Meeting notes', wasCapturingMain: true, capturingMain: true, capturingPIP: false) bundleId: "
      "org.chromium.Chromium"));
  EXPECT_TRUE(h_.logged("I kAXTitleChangedNotification: windowTitle='Meet - abc-defg-hij - Chromium', "
                        "effectiveTitle='Meet - abc-defg-hij'. BundleId: org.chromium.Chromium"));
  // The browser's share picker is watched and handed to the recording.
  EXPECT_TRUE(recording_->request.mediaPicker);
  // The pass after the switch back finds the call window and keeps it on.
  h_.ticks(1);
  EXPECT_EQ(recording_->calls().back(), "windows 1");
}

// A read of the windows that finds the call's tab no longer selected before
// the title change is heard (which then has no main window to compare with)
// blanks the frames at once, before the capture changes; the read that finds
// it again shows them. Only reads that find the call's tab in the captured
// window confirm it (the frames held for them then leave).
TEST_F(MeetTabSwitchTest, ASwitchReadBeforeItsTitleChangeIsHeardIsToldToo) {
  const auto main = h_.windows->mainMeetWindow(test::kBrowserPid, std::nullopt);
  const long confirmed = confirmations();
  EXPECT_GT(confirmed, 0);
  h_.windows->setMain(nullptr);
  h_.ticks(1);
  showTab("Meeting notes", "https://docs.example/notes");
  EXPECT_EQ(heard(), std::vector<std::string>{"off-tab"});
  auto calls = recording_->calls();
  const auto off = std::find(calls.begin(), calls.end(), "off-tab");
  ASSERT_NE(off, calls.end());
  EXPECT_NE(std::find(off, calls.end(), "windows 0 off-tab"), calls.end()) << "blanked before the capture changed";
  EXPECT_TRUE(h_.logged("I Tab visibility changed on Chromium: OFF Meet tab (read from the main window, capturingPIP: "
                        "false) bundleId: org.chromium.Chromium"));

  EXPECT_EQ(confirmations(), confirmed);

  h_.windows->setMain(main);
  h_.ticks(1);
  EXPECT_EQ(heard(), (std::vector<std::string>{"off-tab", "on-tab"}));
  EXPECT_EQ(recording_->calls().back(), "windows 1");
  h_.ticks(1);
  EXPECT_GT(confirmations(), confirmed);
}

// The detector's strand may be busy reading the browser's windows: a title
// change of the captured window blanks before the strand gets to it, and the
// strand then tells only the answer.
TEST_F(MeetTabSwitchTest, TheCapturedWindowsTitleChangeBlanksBeforeTheStrandRuns) {
  h_.showTab("Meeting notes", "https://docs.example/notes");
  EXPECT_EQ(heard(), std::vector<std::string>{"pending"});
  h_.scene.scheduler.runUntilIdle();
  EXPECT_EQ(heard(), (std::vector<std::string>{"pending", "off-tab"}));
}

TEST_F(MeetTabSwitchTest, OnlyTheLatestOfTwoQuickChangesIsApplied) {
  h_.showTab("Inbox", "https://mail.example/");
  h_.showTab("Meeting notes", "https://docs.example/notes");
  h_.scene.scheduler.runUntilIdle();
  EXPECT_EQ(heard(), (std::vector<std::string>{"pending", "pending", "off-tab"}));
}

TEST_F(MeetTabSwitchTest, NothingIsToldOnceTheBrowserQuitAndTheWatchResumesWhenItStartsAgain) {
  h_.scene.desktop().processes().exit(test::kBrowserPid);
  h_.scene.scheduler.runUntilIdle();
  showTab("Meeting notes", "https://docs.example/notes");
  EXPECT_TRUE(heard().empty());
  EXPECT_TRUE(h_.logged("I Stopped AXObserver for title changes"));

  showTab("Meet - abc-defg-hij", meetUrl(kStandup));
  h_.scene.desktop().processes().launch(
      {test::kBrowserPid, 1, "chromium", "chromium", "/usr/lib/chromium/chromium", std::nullopt});
  ASSERT_FALSE(h_.untilDetected().empty());
  h_.ticks(1);
  const std::string off = "I Tab visibility changed on Chromium: OFF Meet tab (windowTitle: 'Meeting notes - Chromium', "
                          "effectiveTitle: 'Meeting notes', wasCapturingMain: true, capturingMain: true, capturingPIP: "
                          "false) bundleId: org.chromium.Chromium";
  EXPECT_EQ(h_.scene.count("GoogleMeetRecorder", off), 0u);
  showTab("Meeting notes", "https://docs.example/notes");
  EXPECT_EQ(h_.scene.count("GoogleMeetRecorder", off), 1u);
}

}  // namespace
}  // namespace plenum
