// The detection probe on virtual time: one check per pending kind, the
// delays, what stops a check, the skip line of a meeting without a code,
// and a shutdown that leaves no check behind.

#include "plenum/meet/google_meet_probe.h"

#include <gtest/gtest.h>

#include "base/manual_scheduler.h"
#include "recorder_test_support.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

struct ProbeFixture {
  base::ManualScheduler scheduler;
  test::SimLog log;
  int windowLookups = 0;
  bool microphone = true;
  std::shared_ptr<GoogleMeetProbe> probe = GoogleMeetProbe::create(
      {"Chromium", "org.chromium.Chromium", std::shared_ptr<base::Executor>(&scheduler, [](base::Executor*) {}), &scheduler,
       std::make_shared<LogContext>(log.sim.platform.systemLog, nullptr, scheduler), nullptr});

  GoogleMeetProbe::Operations operations() {
    return {[this] { return microphone; }, [] { return true; }, [] { return false; },
            [this](int) {
              ++windowLookups;
              return UiScrapingService::Wrappers{};
            },
            [](int) { return UiScrapingService::Wrappers{}; }};
  }
  int linesWith(const std::string& text) const {
    int count = 0;
    for (const auto& line : log.messages()) count += line.find(text) != std::string::npos;
    return count;
  }
};

TEST(GoogleMeetProbe, OneCheckPerPendingKindAfterItsDelay) {
  ProbeFixture f;
  for (int i = 0; i < 3; ++i) f.probe->armMissedDetection(42, "urlNotInOpenTabs", f.operations());
  f.scheduler.advance(14s);
  EXPECT_EQ(f.linesWith("MEETING_PROBE: check"), 0);
  f.scheduler.advance(1s);
  EXPECT_TRUE(f.log.logged("MEETING_PROBE: check kind=missed_detection app=Chromium bundle=org.chromium.Chromium "
                           "context=urlNotInOpenTabs dtFromArm=15.0s"));
  EXPECT_EQ(f.linesWith("MEETING_PROBE: check"), 1);
  EXPECT_EQ(f.windowLookups, 1);

  // The kinds are independent; once a check ran, the kind can be armed again.
  f.probe->armPrematureClose("https://meet.google.com/abc-defg-hij?authuser=0", 42, f.operations());
  f.probe->armMissedDetection(42, "noRichCregCandidates", f.operations());
  f.scheduler.advance(1s);
  EXPECT_TRUE(f.log.logged("MEETING_PROBE: check kind=premature_close app=Chromium bundle=org.chromium.Chromium "
                           "context=abc-defg-hij dtFromArm=1.0s"));
  f.microphone = false;  // the check stops before looking for windows
  f.scheduler.advance(15s);
  EXPECT_EQ(f.linesWith("MEETING_PROBE: check kind=missed_detection"), 2);
  EXPECT_EQ(f.windowLookups, 2);
}

TEST(GoogleMeetProbe, AMeetingWithoutACodeIsNotArmedAndShutdownCancels) {
  ProbeFixture f;
  f.probe->armPrematureClose(std::nullopt, 42, f.operations());
  f.probe->armPrematureClose("https://meet.google.com/landing", 42, f.operations());
  EXPECT_TRUE(f.log.logged("MEETING_PROBE: skip_arm premature_close reason=no_expected_code app=Chromium "
                           "bundle=org.chromium.Chromium closedUrl=nil"));
  EXPECT_TRUE(f.log.logged("MEETING_PROBE: skip_arm premature_close reason=no_expected_code app=Chromium "
                           "bundle=org.chromium.Chromium closedUrl=https://meet.google.com/landing"));
  f.probe->armMissedDetection(42, "urlNotInOpenTabs", f.operations());
  f.scheduler.runUntilIdle();
  f.probe->shutdown();
  f.scheduler.advance(30s);
  EXPECT_EQ(f.linesWith("MEETING_PROBE: check"), 0);
}

}  // namespace
}  // namespace plenum
