// The browser watch of a Zoom recording: one accessibility observer at a
// time, title changes handed to the recorder's queue, nothing after the end.
#include "plenum/zoom/zoom_browser_share_watch.h"

#include <gtest/gtest.h>

#include "capture_test_support.h"
#include "platform/sim/ax_trees.h"
#include "platform/sim/process_table.h"

namespace plenum::test {
namespace {

TEST(ZoomBrowserShareWatchTest, OneObserverAtATimeAndNothingAfterTheEnd) {
  CaptureScene scene;
  ASSERT_TRUE(scene.desktop()
                  .apply(R"({"applications": [{"pid": 300, "bundleIdentifier": "com.google.Chrome", "name": "chrome"}],
                   "accessibility": {"applications": [{"pid": 300, "children": [
                     {"id": "w", "role": "AXWindow", "attributes": {"AXTitle": "Tab 1"}}]}]}})")
                  .ok());
  int changes = 0;
  auto watch = ZoomBrowserShareWatch::create({scene.environment(), scene.sim.platform.accessibility,
                                              scene.scheduler.makeQueue("zoom-meeting-recorder"), [&] { ++changes; },
                                              scene.logger("ZoomMeetingRecorder")});
  auto& trees = scene.desktop().accessibility();
  auto retitle = [&](const char* title) { trees.setAttribute(300, "w", "AXTitle", platform::AXValue(title)); };
  scene.desktop().processes().launch({300, 1, "com.google.Chrome", "chrome", "/opt/google/chrome/chrome", std::nullopt});
  watch->start();
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(watch->browserPid(), 300);
  EXPECT_EQ(trees.registrationCount(), 1u);

  watch->startChromeAxObserver(300);  // the first observer goes before the second starts
  EXPECT_EQ(trees.registrationCount(), 1u);
  retitle("Tab 2");
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(changes, 1);

  retitle("Tab 3");  // queued, then the recording ends
  watch->end();
  scene.scheduler.runUntilIdle();
  watch->startChromeAxObserver(300);
  retitle("Tab 4");
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(trees.registrationCount(), 0u);
  const std::string started = "I Started Chrome AXObserver for tab-change detection on PID 300";
  EXPECT_EQ(scene.lines("ZoomMeetingRecorder"),
            (std::vector<std::string>{started, "I Stopped Chrome AXObserver", started, "I Stopped Chrome AXObserver"}));
}

}  // namespace
}  // namespace plenum::test
