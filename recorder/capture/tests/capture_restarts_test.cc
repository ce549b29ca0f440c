// A stream's restart budget: the last three restarts reset the desktop's
// capture service and say so; where the desktop has none, the log says that
// the stream restarts without a reset instead of claiming one.
#include "plenum/capture/capture_restarts.h"

#include <gtest/gtest.h>

#include "capture_test_support.h"

namespace plenum {
namespace {

TEST(RestartBudget, TheLastThreeRestartsResetTheCaptureServiceOrSayThereIsNone) {
  const std::string reset =
      "E Resetting the capture service in hopes that it will get it out of a failure state! This should never happen.";
  auto noService = [](int left) {
    return "E Capture keeps failing (" + std::to_string(left) +
           " restarts left) and this desktop has no capture service to reset; restarting the stream alone. This "
           "should never happen.";
  };
  struct Case {
    bool hasService;
    std::vector<std::string> lines;
    int resets;
  };
  for (const auto& c :
       {Case{true, {reset, reset, reset}, 3}, Case{false, {noService(2), noService(1), noService(0)}, 0}}) {
    test::CaptureScene scene;
    auto environment = scene.environment();
    if (!c.hasService) environment.resetCaptureService = nullptr;
    RestartBudget budget;
    while (budget.remaining() > 0) budget.spend(environment, scene.logger("Stream"));
    EXPECT_EQ(scene.lines("Stream"), c.lines) << c.hasService;
    EXPECT_EQ(scene.captureServiceResets, c.resets);

    // A refill starts the count afresh: two quiet restarts first.
    budget.refill();
    budget.spend(environment, scene.logger("Stream"));
    budget.spend(environment, scene.logger("Stream"));
    EXPECT_EQ(scene.lines("Stream").size(), 3u);
  }
}

}  // namespace
}  // namespace plenum
