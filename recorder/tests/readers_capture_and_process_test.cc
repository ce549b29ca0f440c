// Capture output sizes and the system-tool helpers (unavailable on Linux;
// with tools given, exit statuses checked and the reset rate-limited).

#include <gtest/gtest.h>

#include <cmath>

#include "base/manual_scheduler.h"
#include "plenum/readers/capture_resolution.h"
#include "plenum/readers/system_process_helpers.h"
#include "recorder_test_support.h"

namespace plenum {
namespace {

TEST(CaptureResolution, PicksTheSizeByShapeAndFlag) {
  const double nan = std::nan("");
  struct Case {
    bool high;
    double width, height;
    OutputResolution expected;
  };
  const Case cases[] = {
      {false, 1920, 1080, {1280, 720}}, {true, 1920, 1080, {1920, 1080}}, {false, 2000, 1000, {1280, 720}},
      {false, 2001, 1000, {1280, 544}}, {true, 3440, 1440, {1920, 816}},  {true, 0, 0, {1920, 1080}},
      {true, 500, -1, {1920, 1080}},    {false, nan, 10, {1280, 720}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selectOutputResolution(c.high, c.width, c.height), c.expected) << c.width << "x" << c.height;
  }
}

struct Helpers {
  base::ManualScheduler clock;
  test::SimLog log;
  std::shared_ptr<LogContext> context = std::make_shared<LogContext>(log.sim.platform.systemLog, nullptr, clock);
  PlenumLogger logger{context, "PlenumSdk", "PlenumDesktopSdk"};
  bool loggerSet = true;
  int runs = 0;

  SystemProcessHelpers make(SystemTools tools, std::optional<double> factor = std::nullopt) {
    SystemProcessHelpers::Dependencies deps;
    deps.tools = std::move(tools);
    deps.clock = &clock;
    deps.sdkLogger = [this]() -> const PlenumLogger* { return loggerSet ? &logger : nullptr; };
    deps.speedFactor = factor;
    auto real = deps.run;
    deps.run = [this, real](const base::ChildProcessSpec& spec) {
      ++runs;
      return real(spec);
    };
    return SystemProcessHelpers(std::move(deps));
  }
};

TEST(SystemProcessHelpers, LinuxHasNoCounterpartAndRunsNothing) {
  Helpers h;
  auto helpers = h.make(SystemTools::forThisPlatform());
  EXPECT_EQ(helpers.killReplayd(), HelperOutcome::unavailable);
  EXPECT_EQ(helpers.enableZoomMemlog(), HelperOutcome::unavailable);
  EXPECT_EQ(helpers.killCfprefsd(), HelperOutcome::unavailable);
  EXPECT_EQ(h.runs, 0);
  EXPECT_TRUE(h.log.messages().empty());
}

TEST(SystemProcessHelpers, AFailedToolIsNeverLoggedAsSuccess) {
  Helpers h;
  const SystemTool ok{"/bin/true", {}};
  const SystemTool fails{"/bin/false", {}};
  const SystemTool missing{"/nonexistent/tool", {}};
  EXPECT_EQ(h.make({ok, ok, ok}).enableZoomMemlog(), HelperOutcome::succeeded);
  EXPECT_EQ(h.make({ok, ok, ok}).killCfprefsd(), HelperOutcome::succeeded);
  EXPECT_EQ(h.make({fails, fails, fails}).enableZoomMemlog(), HelperOutcome::failed);
  EXPECT_EQ(h.make({missing, missing, missing}).killCfprefsd(), HelperOutcome::failed);
  EXPECT_EQ(h.make({fails, fails, fails}).killReplayd(), HelperOutcome::failed);
  const auto lines = h.log.messages();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Set Zoom memlog preference");
  EXPECT_EQ(lines[1], "Killed cfprefsd");
  EXPECT_EQ(lines[2], "Error setting Zoom memlog preference: /bin/false ended with exit status 1");
  EXPECT_TRUE(lines[3].starts_with("Error killing cfprefsd: ")) << lines[3];
  EXPECT_EQ(lines[4], "Couldn't kill replayd!");

  h.loggerSet = false;  // before the SDK object exists nothing is logged
  EXPECT_EQ(h.make({fails, fails, fails}).killCfprefsd(), HelperOutcome::failed);
  EXPECT_EQ(h.log.messages().size(), 5u);
}

TEST(SystemProcessHelpers, TheCaptureResetRunsAtMostOnceInFiveSeconds) {
  const SystemTool fails{"/bin/false", {}};
  struct Case {
    std::optional<double> factor;
    std::chrono::milliseconds gap;
    int runs;
  };
  const Case cases[] = {
      {std::nullopt, std::chrono::milliseconds(1000), 1},
      {std::nullopt, std::chrono::milliseconds(6000), 2},
      {0.1, std::chrono::milliseconds(400), 1},
      {0.1, std::chrono::milliseconds(600), 2},
  };
  for (const auto& c : cases) {
    Helpers h;
    auto helpers = h.make({fails, std::nullopt, std::nullopt}, c.factor);
    EXPECT_EQ(helpers.killReplayd(), HelperOutcome::failed);  // a failed run still counts
    h.clock.advance(c.gap);
    const auto second = helpers.killReplayd();
    EXPECT_EQ(h.runs, c.runs) << c.gap.count();
    EXPECT_EQ(second, c.runs == 1 ? HelperOutcome::skipped : HelperOutcome::failed);
  }
}

}  // namespace
}  // namespace plenum
