// The output-silence watch on virtual time, over the simulated desktop's
// sound output.

#include <gtest/gtest.h>

#include "frame_test_support.h"
#include "platform/sim/devices.h"
#include "plenum/desktop/output_silence_monitor.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

platform::OutputVolumeState output(bool muted, double volume) { return {true, muted, volume, {}}; }

TEST(OutputSilenceMonitor, TellsTheCoreOnceASecondWhetherTheFarStreamIsAudibleAndLogsEachChange) {
  test::FrameScene scene;
  auto& devices = scene.desktop().devices();
  std::vector<bool> reports;
  auto environment = scene.recorderEnvironment();
  OutputSilenceMonitor monitor(environment, scene.logger("Test"), [&](bool active) { reports.push_back(active); });
  devices.setOutputVolume(output(true, 0.8));
  monitor.start();
  monitor.start();  // one timer
  scene.scheduler.runUntilIdle();
  devices.setOutputVolume(output(false, 0.8));
  scene.scheduler.advance(1s);
  devices.setOutputVolume(std::nullopt);  // the sound server does not answer
  scene.scheduler.advance(1s);
  devices.setOutputVolume(output(false, 0.0));
  scene.scheduler.advance(1s);
  // Muted, audible, unreadable (audible), at volume zero.
  EXPECT_EQ(reports, (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(scene.lines("Test"), (std::vector<std::string>{"I System output volume is 0",
                                                           "I System output volume transitioned from 0",
                                                           "I System output volume transitioned to 0"}));
  monitor.stop();
  scene.scheduler.advance(5s);
  EXPECT_EQ(reports.size(), 4u);
  monitor.start();  // the last reading was forgotten: logged afresh
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(scene.lines("Test").back(), "I System output volume is 0");
}

TEST(OutputSilenceMonitor, WithoutAnOutputToReadTheFarStreamCountsAsAudible) {
  test::FrameScene scene;
  auto environment = scene.recorderEnvironment();
  environment.outputVolume = nullptr;
  std::vector<bool> reports;
  OutputSilenceMonitor monitor(environment, scene.logger("Test"), [&](bool active) { reports.push_back(active); });
  monitor.start();
  scene.scheduler.advance(1500ms);
  EXPECT_EQ(reports, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace plenum
