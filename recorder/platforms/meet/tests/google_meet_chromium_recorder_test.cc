// Meet in every supported Chromium-family browser: the browsers' table, the
// test remap of their ids, and the fan-out of the host's commands to one
// detector per browser.

#include <gtest/gtest.h>

#include "meet_detector_test_support.h"
#include "plenum/meet/google_meet_chromium_recorder.h"

namespace plenum {
namespace {

using test::kStandup;
using test::MeetHarness;

std::vector<std::string> bundleIds(const std::vector<ChromiumAppInfo>& apps) {
  std::vector<std::string> ids;
  for (const auto& app : apps) ids.push_back(app.bundleId);
  return ids;
}

TEST(SupportedChromiumApps, EveryLinuxBrowserOnceAndTheRemapRedirectsOnlyItsTarget) {
  const auto identity = [](const std::string& id) { return id; };
  const std::vector<std::string> ids{"com.google.Chrome",     "com.brave.Browser",   "com.google.Chrome.beta",
                                     "com.microsoft.edgemac", "com.vivaldi.Vivaldi", "com.operasoftware.Opera",
                                     "org.chromium.Chromium"};
  const auto table = chromiumAppsRemapped(identity);
  EXPECT_EQ(bundleIds(table), ids);

  const auto remapped = chromiumAppsRemapped(
      [](const std::string& id) { return id == "com.brave.Browser" ? std::string("qm-test-browser") : id; });
  for (std::size_t i = 0; i < remapped.size(); ++i) {
    const auto& original = table[i];
    if (original.bundleId != "com.brave.Browser") {
      EXPECT_EQ(remapped[i], original);
      continue;
    }
    EXPECT_EQ(remapped[i].bundleId, "qm-test-browser");
    EXPECT_EQ(remapped[i].processName, "qm-test-browser");
    EXPECT_EQ(remapped[i].applicationFolder, "BraveSoftware/Brave-Browser");
  }
}

TEST(GoogleMeetChromiumRecorder, EveryBrowserIsAskedAndTheOneThatKnowsTheMeetingRecordsIt) {
  MeetHarness h;
  const ChromiumAppInfo vivaldi{"Vivaldi", "com.vivaldi.Vivaldi", "vivaldi", "Vivaldi", "vivaldi-bin"};
  const std::vector<ChromiumAppInfo> browsers{vivaldi, test::kChromium};
  std::vector<std::string> asked;
  GoogleMeetChromiumRecorder fanOut(PlenumDesktopSdkConfig{}, h.environment(), browsers,
                                    [&](const ChromiumAppInfo& browser) {
                                      asked.push_back(browser.applicationTitle);
                                      return h.sources();
                                    });
  EXPECT_EQ(asked, (std::vector<std::string>{"Vivaldi", "Chromium"}));
  fanOut.start();
  h.scene.scheduler.runUntilIdle();
  EXPECT_TRUE(h.logged("I Starting Google Meet recorder for Vivaldi... Test mode: false"));

  h.data->live(kStandup);
  std::shared_ptr<Meeting> meeting;
  for (int second = 0; second < 200 && !meeting; ++second) {
    h.ticks(1);
    meeting = fanOut.children()[1]->detectedMeeting();
  }
  ASSERT_TRUE(meeting);
  // Vivaldi does not run, so only Chromium's detector saw the call.
  EXPECT_EQ(fanOut.children()[0]->detectedMeeting(), nullptr);
  EXPECT_FALSE(fanOut.startRecording("UNKNOWN", "token", {}));
  EXPECT_TRUE(fanOut.startRecording(meeting->meetingId(), "token", {}));
  fanOut.stopRecording(meeting->meetingId());
  EXPECT_EQ(h.latestRecording()->calls(), (std::vector<std::string>{"start false", "end standard"}));
}

}  // namespace
}  // namespace plenum
