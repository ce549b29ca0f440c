// A detector's following of its application on the simulated desktop and
// virtual time: the process's start and end reach the detector in order
// with the loop restarted or paused around them, the loop runs only once
// the detector started, exits are counted, and a detector that went away
// hears nothing.

#include <gtest/gtest.h>

#include <algorithm>

#include "frame_test_support.h"
#include "platform/sim/devices.h"
#include "plenum/frame/followed_app.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

platform::ProcessInfo app(int pid) { return {pid, 1, "zoom", "zoom", "/opt/zoom/zoom", std::nullopt}; }

// A detector of the frame's shape whose pass and reports only write down
// what happened.
struct FollowingDetector {
  static std::shared_ptr<FollowingDetector> create(test::FrameScene& scene,
                                                   std::shared_ptr<std::vector<std::string>> calls) {
    auto detector = std::make_shared<FollowingDetector>(scene, std::move(calls));
    detector->app.follow(detector, detector->poll, &FollowingDetector::pass, &FollowingDetector::found,
                         &FollowingDetector::gone);
    return detector;
  }

  FollowingDetector(test::FrameScene& scene, std::shared_ptr<std::vector<std::string>> calls)
      : calls(std::move(calls)),
        strand(scene.scheduler.makeQueue("test-recorder")),
        watcher(BundleProcessWatcher::create(scene.environment(), "zoom", strand.queue())),
        poll(PollDriver::Options{"zoom", "Zoom", "zoom", scene.logger("Test"), strand.queue(), &scene.scheduler,
                                 1s, 60s, scene.sim.platform.pointer}),
        app(strand, watcher) {}

  void pass() { calls->push_back("pass"); }
  void found(int pid) {
    calls->push_back("found " + std::to_string(pid) + (app.running() ? " running" : ""));
  }
  void gone() {
    calls->push_back("gone, " + std::to_string(app.exits()) + " exits" + (app.running() ? ", running" : ""));
  }
  int passes() const { return static_cast<int>(std::count(calls->begin(), calls->end(), "pass")); }

  std::shared_ptr<std::vector<std::string>> calls;
  DetectorStrand strand;
  std::shared_ptr<BundleProcessWatcher> watcher;
  PollDriver poll;
  FollowedApp app;
};

class FollowedAppTest : public ::testing::Test {
 protected:
  FollowedAppTest() { scene_.desktop().devices().setTimeSinceLastMovement(0s); }  // no back-off
  platform::sim::ProcessTable& processes() { return scene_.desktop().processes(); }

  test::FrameScene scene_;
  std::shared_ptr<std::vector<std::string>> calls_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(FollowedAppTest, TheLoopRunsWhileTheStartedDetectorsApplicationRuns) {
  for (auto runAtStart : {FollowedApp::RunAtStart::whenOnline, FollowedApp::RunAtStart::whenReported}) {
    SCOPED_TRACE(runAtStart == FollowedApp::RunAtStart::whenOnline ? "when online" : "when reported");
    calls_->clear();
    processes().launch(app(100));
    auto detector = FollowingDetector::create(scene_, calls_);
    scene_.scheduler.advance(5s);
    EXPECT_EQ(*calls_, (std::vector<std::string>{"found 100 running"})) << "no pass before the detector's start";

    detector->app.start(runAtStart);
    scene_.scheduler.advance(3s);
    const int started = detector->passes();
    EXPECT_GE(started, 3);
    detector->app.passNow();
    EXPECT_EQ(detector->passes(), started + 1);

    processes().exit(100);
    scene_.scheduler.advance(5s);
    EXPECT_EQ(calls_->back(), "gone, 1 exits");
    EXPECT_EQ(detector->passes(), started + 1) << "the loop pauses with the application";

    processes().launch(app(200));
    scene_.scheduler.advance(2s);
    EXPECT_GE(detector->passes(), started + 3) << "and runs again when it starts";
    EXPECT_EQ(std::count(calls_->begin(), calls_->end(), "found 200 running"), 1);
    processes().exit(200);
    scene_.scheduler.runUntilIdle();
    EXPECT_EQ(calls_->back(), "gone, 2 exits");
  }
}

TEST_F(FollowedAppTest, AStartBeforeTheApplicationWaitsForItAndAGoneDetectorHearsNothing) {
  auto detector = FollowingDetector::create(scene_, calls_);
  detector->app.start(FollowedApp::RunAtStart::whenReported);
  scene_.scheduler.advance(5s);
  EXPECT_TRUE(calls_->empty());

  processes().launch(app(100));
  scene_.scheduler.advance(2s);
  EXPECT_EQ(calls_->front(), "found 100 running");
  const int passes = detector->passes();
  EXPECT_GE(passes, 2);

  const auto watcher = detector->watcher;  // still reporting, to nobody
  detector.reset();
  processes().exit(100);
  processes().launch(app(200));
  scene_.scheduler.advance(5s);
  EXPECT_EQ(calls_->size(), static_cast<std::size_t>(passes + 1));
}

}  // namespace
}  // namespace plenum
