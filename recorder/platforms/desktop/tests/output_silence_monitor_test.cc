// The output-silence watch on virtual time.

#include <gtest/gtest.h>

#include <deque>

#include "frame_test_support.h"
#include "plenum/desktop/output_silence_monitor.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

TEST(OutputSilenceMonitor, TellsTheCoreOnceASecondWhetherTheFarStreamIsAudible) {
  test::FrameScene scene;
  std::deque<std::optional<bool>> readings = {true, false, std::nullopt, true};
  std::vector<std::optional<bool>> statesSeen;
  auto environment = scene.recorderEnvironment();
  environment.updateOutputSilence = [&](const PlenumLogger&, std::optional<bool>& state) -> std::optional<bool> {
    statesSeen.push_back(state);
    auto reading = readings.empty() ? std::optional<bool>() : readings.front();
    if (!readings.empty()) readings.pop_front();
    if (reading) state = reading;
    return reading;
  };
  std::vector<bool> reports;
  OutputSilenceMonitor monitor(environment, scene.logger("Test"), [&](bool active) { reports.push_back(active); });
  monitor.start();
  monitor.start();  // one timer
  scene.scheduler.advance(3500ms);
  // Silent, audible, unreadable (audible), silent.
  EXPECT_EQ(reports, (std::vector<bool>{false, true, true, false}));
  monitor.stop();
  scene.scheduler.advance(5s);
  EXPECT_EQ(reports.size(), 4u);
  monitor.start();  // the last reading was forgotten
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(statesSeen, (std::vector<std::optional<bool>>{std::nullopt, true, false, false, std::nullopt}));
}

TEST(OutputSilenceMonitor, AnOutputThatCannotBeReadCountsAsAudible) {
  test::FrameScene scene;
  std::vector<bool> reports;
  OutputSilenceMonitor monitor(scene.recorderEnvironment(), scene.logger("Test"),
                               [&](bool active) { reports.push_back(active); });
  monitor.start();
  scene.scheduler.advance(1500ms);
  EXPECT_EQ(reports, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace plenum
