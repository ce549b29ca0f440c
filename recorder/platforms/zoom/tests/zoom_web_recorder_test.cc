// The Zoom web-client detector: which addresses are meetings, and the
// detector over real session files (one written by Debian's Chromium with a
// meeting tab, one without) in a temporary home, the browser's process on
// the simulated desktop and virtual time.

#include <gtest/gtest.h>

#include <filesystem>

#include "frame_test_support.h"
#include "plenum/zoom/zoom_web_recorder.h"
#include "plenum/zoom/zoom_web_url.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kBrowserPid = 500;
const fs::path kMeetingSession = "tests/fixtures/chromium/Session_zoom_web";
const fs::path kOtherSession = "../../../formats/tests/fixtures/chromium/Session_fixture";

TEST(ZoomWebUrlTest, MeetingAddressesAreReducedToTheirCanonicalForm) {
  const std::vector<std::string> urls{
      "https://app.zoom.us/wc/123/join?pwd=x#frag",
      "https://zoom.us/wc/456",
      "https://us05web.a-b.zoom.us/wc/789?x",
      "https://App.Zoom.us/wc/1",  // the domain is matched with its case
      "https://app.zoom.us/wc/123#again",
      "https://app.zoom.us/j/123",
      "http://app.zoom.us/wc/123",
      "https://app.zoom.us/wc/12a3/join",
      "https://app.zoom.us.evil.com/wc/123",
      "https://evilzoom.us/wc/123",
      "",
  };
  EXPECT_EQ(zoom_web_url::canonicalMeetingUrls(urls),
            (std::vector<std::string>{"https://app.zoom.us/wc/123", "https://zoom.us/wc/456",
                                      "https://us05web.a-b.zoom.us/wc/789", "https://app.zoom.us/wc/123"}));
}

class ZoomWebRecorderTest : public ::testing::Test {
 protected:
  ZoomWebRecorderTest() {
    scene_.desktop().processes().launch(
        {kBrowserPid, 1, "chromium", "chromium", "/usr/lib/chromium/chromium", std::nullopt});
    ReaderEnvironment readers{home_.path(), &scene_.scheduler, scene_.logContext, [] { return false; }, {}};
    detector_ = ZoomWebRecorder::create(PlenumDesktopSdkConfig{}, scene_.recorderEnvironment(), readers,
                                        supportedChromiumApps().back());
    detector_->start();
    scene_.scheduler.runUntilIdle();
  }
  ~ZoomWebRecorderTest() override { detector_.reset(); }

  void session(const fs::path& fixture) {
    const fs::path target = home_.path() / ".config/chromium/Default/Sessions/Session_13441753235611649";
    fs::create_directories(target.parent_path());
    fs::copy_file(fixture, target, fs::copy_options::overwrite_existing);
  }
  // Runs passes until the loop has read `reads` more snapshots.
  void reads(int count) {
    for (int i = 0; i < count; ++i) {
      detector_->pollForMeetings();
      scene_.scheduler.runUntilIdle();
    }
  }
  std::vector<std::string> events() const { return scene_.events.lines(); }
  bool logged(const std::string& line) const { return scene_.logged("ZoomWebRecorder", line); }

  qmtest::TempDir home_;
  test::FrameScene scene_;
  std::shared_ptr<ZoomWebRecorder> detector_;
};

TEST_F(ZoomWebRecorderTest, AMeetingTabInARealSessionFileIsAnnouncedAndClosedAfterThreeMissingReads) {
  EXPECT_EQ(detector_->browser().applicationFolder, "chromium");
  EXPECT_TRUE(logged("I Zoom web host found/opened. PID: 500, bundleId: org.chromium.Chromium, app title: Chromium"));
  session(kOtherSession);
  scene_.scheduler.advance(120s);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(logged("I ZoomWebResolver: sessionZoomWebUrlCount=0"));

  session(kMeetingSession);
  reads(1);
  auto meeting = detector_->detectedMeeting();
  ASSERT_NE(meeting, nullptr);
  EXPECT_EQ(meeting->url(), "https://app.zoom.us/wc/85746352109");
  EXPECT_EQ(meeting->platform(), "zoom-web");
  EXPECT_TRUE(meeting->windowIds().empty());
  EXPECT_EQ(events(), (std::vector<std::string>{"meeting-detected " + meeting->meetingId()}));
  EXPECT_TRUE(logged("I ZoomWebResolver detect transition on Chromium"));
  reads(3);
  EXPECT_EQ(events().size(), 1u);  // never announced twice while the tab stays

  // Missing twice, back the third time: kept.
  session(kOtherSession);
  reads(2);
  EXPECT_TRUE(logged("I Zoom web non-detect poll 2/3, deferring close"));
  session(kMeetingSession);
  reads(1);
  session(kOtherSession);
  reads(2);
  EXPECT_EQ(events().size(), 1u);
  reads(1);
  EXPECT_TRUE(logged("I Closing Zoom web meeting after 3 consecutive non-detect polls"));
  EXPECT_EQ(events().back(), "meeting-closed " + meeting->meetingId());
}

TEST_F(ZoomWebRecorderTest, TheBrowsersExitClosesAtOnceAndNothingIsAnnouncedAfterIt) {
  session(kMeetingSession);
  reads(1);
  auto meeting = detector_->detectedMeeting();
  ASSERT_NE(meeting, nullptr);

  scene_.desktop().processes().exit(kBrowserPid);
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(events().back(), "meeting-closed " + meeting->meetingId());
  scene_.scheduler.advance(300s);
  reads(2);
  EXPECT_EQ(events().size(), 2u);
  EXPECT_TRUE(logged("D Zoom web host is not running on Chromium, skipping poll"));

  // A read under way when the browser exits announces nothing.
  scene_.desktop().processes().launch(
      {kBrowserPid + 1, 1, "chromium", "chromium", "/usr/lib/chromium/chromium", std::nullopt});
  scene_.scheduler.runUntilIdle();
  detector_->pollForMeetings();  // the read is queued on the strand
  scene_.desktop().processes().exit(kBrowserPid + 1);
  scene_.scheduler.runUntilIdle();
  const auto all = events();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& e) { return e.rfind("meeting-detected", 0) == 0; }),
            std::count_if(all.begin(), all.end(), [](const std::string& e) { return e.rfind("meeting-closed", 0) == 0; }));
  EXPECT_EQ(detector_->detectedMeeting(), nullptr);
}

TEST(ZoomWebChromiumRecorderTest, OneDetectorPerSupportedBrowser) {
  test::FrameScene scene;
  qmtest::TempDir home;
  ZoomWebChromiumRecorder fanOut(PlenumDesktopSdkConfig{}, scene.recorderEnvironment(),
                                 {home.path(), &scene.scheduler, scene.logContext, [] { return false; }, {}});
  fanOut.start();
  std::vector<std::string> folders;
  for (const auto& child : fanOut.children()) folders.push_back(child->browser().applicationFolder);
  EXPECT_EQ(folders, (std::vector<std::string>{"google-chrome", "BraveSoftware/Brave-Browser", "google-chrome-beta",
                                               "microsoft-edge", "vivaldi", "opera", "chromium"}));
  EXPECT_TRUE(scene.logged("ZoomWebRecorder", "I Starting Zoom web recorder for Brave Browser..."));
}

}  // namespace
}  // namespace plenum
