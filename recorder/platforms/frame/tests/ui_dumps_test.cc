// The UI dumps of an in-meeting recorder with the stand-in UI recorder
// library and the stand-in core library: which dumps are taken, under which
// upload keys they reach the core, and what a failed or late dump does.

#include <gtest/gtest.h>

#include <fstream>

#include "frame_test_support.h"
#include "kestrel_test_support.h"
#include "plenum/frame/recording_session.h"
#include "plenum/frame/ui_dumps.h"
#include "stand_in_glimpse.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

class UiDumpsTest : public ::testing::Test {
 protected:
  UiDumpsTest() {
    ::setenv("GLIMPSE_STAND_IN_LOG", (dir_ / "glimpse.txt").c_str(), 1);
    auto meeting = std::make_shared<Meeting>(MeetingFields{"Standup", "M-1", {}, "zoom"});
    session_ = RecordingSession::create(scene_.recorderEnvironment(),
                                        {meeting, PlenumDesktopSdkConfig{"https://api.example.test"}, "token", {},
                                         "zoom", std::nullopt, "test-meeting-recorder", scene_.logger("Test"), {}, {}});
    dumps_ = std::make_unique<UiDumps>(UiDumps::Options{test::standInGlimpse(scene_),
                                                        [this](std::string_view name) { return newDump(name); },
                                                        "zoom.us", "zoom", "Zoom", scene_.logger("Test"),
                                                        session_->weakBridge()});
  }
  ~UiDumpsTest() override { ::unsetenv("GLIMPSE_STAND_IN_LOG"); }

  // A dump file as the library would leave it.
  std::filesystem::path newDump(std::string_view processName) {
    const auto path = dir_ / (std::string(processName) + "-" + std::to_string(++dumps) + ".json");
    std::ofstream(path) << "{}";
    return path;
  }
  // The recorder's own dump files left in the folder (the core deletes
  // those handed over).
  std::size_t dumpsLeft() const {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      n += entry.path().filename().string().rfind("zoom.us-", 0) == 0;
    }
    return n;
  }
  std::vector<std::string> uploads() {
    scene_.scheduler.runUntilIdle();
    return script_.only({"debug-file"});
  }

  test::KestrelScript script_;
  test::FrameScene scene_;
  qmtest::TempDir dir_;
  int dumps = 0;
  std::shared_ptr<RecordingSession> session_;
  std::unique_ptr<UiDumps> dumps_;
};

TEST_F(UiDumpsTest, EachDumpReachesTheCoreUnderItsKeyAndFailedOnesDoNot) {
  dumps_->start(100);
  dumps_->periodic(std::nullopt);  // no application: number 0 passes
  dumps_->periodic(100);
  dumps_->periodic(13);  // the library fails for this process
  dumps_->uploadMicOnDump(newDump("mic-on"));
  dumps_->uploadMicOnDump(newDump("mic-on"));  // once per recording
  dumps_->close(100);
  EXPECT_EQ(uploads(), (std::vector<std::string>{"debug-file zoom_ax_tree_mic_on.json 2", "debug-file zoom_ax_tree_start.json 2",
                                                 "debug-file zoom_ax_tree_1.json 2", "debug-file zoom_ax_tree_close.json 2"}));
  const auto lines = scene_.lines("Test");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("I Recording Zoom UI tree to ", 0) == 0; }),
            2);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("I Uploading mic-on AX dump from ", 0) == 0; }),
            1);
  EXPECT_EQ(dumpsLeft(), 0u) << "the failed dump is deleted, the others belong to the core";
}

TEST_F(UiDumpsTest, ADumpThatEndsAfterTheRecordingIsNotUploadedAndAFailedCloseIsLogged) {
  dumps_->close(100);
  session_.reset();  // the recorder is released before the dump completes
  KestrelCoreLibrary::joinShutdownThreads();
  EXPECT_TRUE(uploads().empty());
  dumps_->closeSync(13);
  EXPECT_EQ(scene_.lines("Test").back().rfind("E Failed to record close UI recording from ", 0), 0u);
  EXPECT_EQ(dumpsLeft(), 0u) << "dumps not handed over are deleted";
}

}  // namespace
}  // namespace plenum
