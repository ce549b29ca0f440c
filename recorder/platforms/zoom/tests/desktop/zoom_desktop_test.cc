// The Zoom detector against a real client stand-in on a private desktop
// (Xvfb, openbox, the accessibility bus): the test program runs as the
// process "zoom", shows its windows over AT-SPI and is driven through a
// command file. The detector's queues and clock run on virtual time, which
// the test advances while the real program and bus answer. Also the install
// detector over the session's real XDG folders.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/clock.h"
#include "frame_test_support.h"
#include "platform/native/native_platform.h"
#include "platform/workspace.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/platform_toolkit_services.h"
#include "plenum/zoom/zoom_install_detector.h"
#include "plenum/zoom/zoom_recorder.h"
#include "testing/desktop_session.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path installClient(const qmtest::TempDir& dir) {
  const fs::path program = dir / "bin/zoom";
  fs::create_directories(program.parent_path());
  fs::copy_file(QM_TEST_ZOOM_CLIENT, program);
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

class ZoomDesktopTest : public ::testing::Test {
 protected:
  ZoomDesktopTest() {
    toolkit_ = AxToolkit::create(platformToolkitServices(platform_, scene_.logContext, base::Clock::system()));

    environment_ = scene_.recorderEnvironment();
    environment_.capture.processes = platform_.processes;
    environment_.capture.workspace = platform_.workspace;
    environment_.pointer = nullptr;
  }
  ~ZoomDesktopTest() override {
    detector_.reset();
    toolkit_->shutdown();
  }

  void command(const std::string& line) {
    std::ofstream(dir_ / "commands", std::ios::app) << line << "\n";
  }
  // Advances virtual time a second at a time while the real client and bus
  // answer, until `done` or 30 s of real time.
  bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      scene_.scheduler.advance(1s);
      if (done()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  std::vector<std::string> events() const { return scene_.events.lines(); }
  std::size_t count(const std::string& type) const { return scene_.events.count(type); }

  qmtest::TempDir dir_;
  qmtest::DesktopSession session_{{.accessibility = true, .privateHome = true}};
  fs::path program_ = installClient(dir_);
  qmtest::SpawnedProgram client_{session_, program_.string(), {"--commands", (dir_ / "commands").string()},
                                 {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_QPA_PLATFORM", "xcb"}}};
  platform::Platform platform_ = platform::native::create({.applicationName = "plenum-test"});
  test::FrameScene scene_;
  std::shared_ptr<AxToolkit> toolkit_;
  RecorderEnvironment environment_;
  std::shared_ptr<ZoomRecorder> detector_;
};

TEST_F(ZoomDesktopTest, MeetingWindowsAreDetectedUpdatedAndClosed) {
  ASSERT_GT(client_.pid(), 0);
  auto windows = makeAccessibilityZoomWindows(toolkit_, scene_.logger("ZoomTopLevelScraper"));
  // The home window is on the bus before the detector starts looking.
  ZoomTopLevelScraper scraper(toolkit_, scene_.logger("ZoomTopLevelScraper"));
  ASSERT_TRUE(waitFor([&] {
    return !toolkit_->scraping()
                .findElements(client_.pid(), "test", UiElementSelector::eq("AXTitle", "Zoom Workplace"), 3)
                .empty();
  }));

  detector_ = ZoomRecorder::create(PlenumDesktopSdkConfig{}, environment_,
                                   {{nullptr, nullptr, false, nullptr}, windows, nullptr, nullptr});
  detector_->start();
  ASSERT_TRUE(waitFor([&] { return scene_.logged("ZoomRecorder", "I Zoom App found/opened. PID: " +
                                                                      std::to_string(client_.pid())); }));
  // The home window is no meeting.
  scene_.scheduler.advance(130s);
  EXPECT_TRUE(events().empty());

  command("meeting");
  ASSERT_TRUE(waitFor([&] { return count("meeting-detected") == 1; })) << testing::PrintToString(events());
  const auto meeting = detector_->detectedMeeting();
  ASSERT_NE(meeting, nullptr);
  ASSERT_EQ(meeting->windowIds().size(), 1u);  // the meeting window's X id
  EXPECT_NE(std::stoul(meeting->windowIds()[0]), 0u);
  EXPECT_EQ(scraper.getZoomMeetingWindows(client_.pid()).size(), 1u);

  // Brought forward through the window manager.
  EXPECT_EQ(scraper.bringZoomToForeground(), 1);
  EXPECT_TRUE(waitFor([&] {
    auto front = platform_.workspace->frontmostApplication();
    return front && front->pid == client_.pid();
  }));

  // The second window's title turns into the floating video window's: its
  // id joins the meeting.
  command("title zoom floating video window");
  ASSERT_TRUE(waitFor([&] { return count("meeting-updated") == 1; })) << testing::PrintToString(events());
  EXPECT_EQ(detector_->detectedMeeting()->windowIds().size(), 2u);

  command("end");
  ASSERT_TRUE(waitFor([&] { return count("meeting-closed") == 1; })) << testing::PrintToString(events());
  EXPECT_EQ(events(), (std::vector<std::string>{"meeting-detected " + meeting->meetingId(),
                                                "meeting-updated " + meeting->meetingId(),
                                                "meeting-closed " + meeting->meetingId()}));
}

TEST_F(ZoomDesktopTest, TheInstallStatusFollowsTheClientsDesktopEntry) {
  const fs::path home = session_.home();
  const base::EnvironmentLookup variable = base::processEnvironment();
  auto detector = ZoomInstallDetector::create({&scene_.events, scene_.logger("ZoomInstallDetector"),
                                               scene_.scheduler.makeQueue("ZoomInstallDetectorQueue"),
                                               desktopEntryInstallTest(home, variable)});
  detector->start();
  scene_.scheduler.runUntilIdle();
  ASSERT_EQ(scene_.events.all().size(), 1u);
  EXPECT_EQ(scene_.events.all()[0].payload.dump(), R"({"installed":false})");

  const fs::path applications = fs::path(*variable("XDG_DATA_HOME")) / "applications";
  fs::create_directories(applications);
  std::ofstream(applications / "Zoom.desktop") << "[Desktop Entry]\nType=Application\nName=Zoom\nExec="
                                               << program_.string() << " %U\n";
  scene_.scheduler.advance(15s);
  ASSERT_EQ(scene_.events.all().size(), 2u);
  EXPECT_EQ(scene_.events.all()[1].payload.dump(), R"({"installed":true})");

  fs::remove(program_);  // the entry stays, its program is gone
  scene_.scheduler.advance(15s);
  ASSERT_EQ(scene_.events.all().size(), 3u);
  EXPECT_EQ(scene_.events.all()[2].payload.dump(), R"({"installed":false})");
}

}  // namespace
}  // namespace plenum
