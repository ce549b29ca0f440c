// Attribute-call reports and the Chromium guard.
#include <stdexcept>

#include "plenum/accessibility/attribute_call_counter.h"
#include "plenum/accessibility/chromium_ax_guard.h"
#include "toolkit_test_support.h"

namespace plenum::test {
namespace {

using namespace std::chrono_literals;

TEST(AttributeCallReportTest, SwitchValues) {
  for (const char* on : {"1", "true", "TRUE", "Yes", "yes"}) EXPECT_TRUE(AttributeCallReportSwitches::isOn(on)) << on;
  for (const char* off : {"on", "0", "", "no", " yes"}) EXPECT_FALSE(AttributeCallReportSwitches::isOn(off)) << off;
  EXPECT_FALSE(AttributeCallReportSwitches::isOn(nullptr));
}

TEST(AttributeCallReportTest, LabelsNestAndUnwindOnThrow) {
  using C = AttributeCallCounter;
  EXPECT_EQ(C::currentAttributionLabel(), "unattributed");
  C::withAttributeCallAttribution("outer", [] {
    C::withAttributeCallAttribution("", [] { EXPECT_EQ(C::currentAttributionLabel(), "unnamed"); });
    EXPECT_THROW(C::withAttributeCallAttribution("inner", [] {
                   EXPECT_EQ(C::currentAttributionLabel(), "inner");
                   throw std::runtime_error("x");
                 }),
                 std::runtime_error);
    EXPECT_EQ(C::currentAttributionLabel(), "outer");
  });
  EXPECT_EQ(C::currentAttributionLabel(), "unattributed");
}

struct Reports {
  explicit Reports(AttributeCallReportSwitches switches)
      : counter(scheduler.makeQueue("counter"), scheduler, log, switches) {}
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& line : sim.desktop->logLines()) out.push_back(line.message);
    return out;
  }
  base::ManualScheduler scheduler;
  platform::sim::SimPlatform sim = platform::sim::create();
  std::shared_ptr<LogContext> log = std::make_shared<LogContext>(sim.platform.systemLog, nullptr, scheduler);
  AttributeCallCounter counter;
};

TEST(AttributeCallReportTest, WithoutSwitchesCallsAreCountedButNeverReported) {
  Reports r({});
  r.counter.recordRawAttributeCall("AXRole");
  r.counter.recordRawAttributeCalls(std::vector<std::string>{"AXRole", "AXTitle"});
  r.scheduler.advance(5s);
  EXPECT_EQ(r.counter.getAttributeCallCount(), 2);
  EXPECT_TRUE(r.lines().empty());
  r.counter.resetAttributeCallCount();
  EXPECT_EQ(r.counter.getAttributeCallCount(), 0);
}

TEST(AttributeCallReportTest, TheBusiestTwentyLabelsEachSecondEscaped) {
  Reports r({.report = false, .attribution = true});
  for (int label = 0; label < 25; ++label) {
    std::string name = "scrape " + std::string(1, static_cast<char>('a' + label));
    AttributeCallCounter::withAttributeCallAttribution(name, [&] {
      for (int i = 0; i <= label % 3; ++i) r.counter.recordRawAttributeCall("AXChildren");
    });
  }
  AttributeCallCounter::withAttributeCallAttribution("a \"quoted\"\nlabel\x01", [&] {
    for (int i = 0; i < 5; ++i) r.counter.recordRawAttributeCall("AXTitle");
  });
  r.scheduler.advance(1s);
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 1u + 20u + 2u);
  EXPECT_EQ(lines[0], "AX_IPC_REPORT counted_wrapper_attribute_calls ax_ipc_calls_cumulative=54 ax_ipc_calls_delta_1s=54");
  EXPECT_EQ(lines[1],
            "AX_IPC_ATTRIBUTION_REPORT kind=source name=\"a \\\"quoted\\\"\\nlabel\\x01\" ax_ipc_calls_cumulative=5 "
            "ax_ipc_calls_delta_1s=5");
  EXPECT_EQ(lines[2], "AX_IPC_ATTRIBUTION_REPORT kind=source name=\"scrape c\" ax_ipc_calls_cumulative=3 ax_ipc_calls_delta_1s=3");
  EXPECT_EQ(lines[21], "AX_IPC_ATTRIBUTION_REPORT kind=attribute name=\"AXChildren\" ax_ipc_calls_cumulative=49 ax_ipc_calls_delta_1s=49");

  // A second later only what grew is listed; the total line comes every second.
  r.counter.recordRawAttributeCall("AXRole");
  r.scheduler.advance(1s);
  lines = r.lines();
  ASSERT_EQ(lines.size(), 23u + 3u);
  EXPECT_EQ(lines[23], "AX_IPC_REPORT counted_wrapper_attribute_calls ax_ipc_calls_cumulative=55 ax_ipc_calls_delta_1s=1");
  EXPECT_EQ(lines[24], "AX_IPC_ATTRIBUTION_REPORT kind=source name=\"unattributed\" ax_ipc_calls_cumulative=1 ax_ipc_calls_delta_1s=1");
}

struct Guard {
  Guard() {
    t.load(R"({"applications": [
      {"pid": 10, "bundleIdentifier": "com.google.Chrome", "name": "chrome"},
      {"pid": 11, "bundleIdentifier": "us.zoom.xos", "name": "zoom.us"}]})");
    t.launchProcess(10, "chrome", "/opt/google/chrome/chrome");
    t.launchProcess(11, "zoom", "us.zoom.xos");
  }
  Toolkit t;
  ChromiumAxGuard& guard() { return t.toolkit->guard(); }
  std::vector<std::string> reports() { return t.logged("ChromiumAxGuard"); }
};

TEST(ChromiumAxGuardTest, BlocksOnlyChromiumWhenSwitchedOn) {
  Guard g;
  g.guard().initialize(std::nullopt);
  EXPECT_FALSE(g.guard().shouldBlockAx(10, "site"));
  g.guard().initialize(true);
  EXPECT_TRUE(g.guard().isDisabled());
  EXPECT_FALSE(g.guard().shouldBlockAx(11, "site"));
  EXPECT_FALSE(g.guard().shouldBlockAx(0, "site"));
  EXPECT_FALSE(g.guard().shouldBlockAx(-3, "site"));
  EXPECT_TRUE(g.guard().shouldBlockAx(10, "site"));
  EXPECT_EQ(g.reports(), (std::vector<std::string>{
                             "Chromium AX kill switch enabled via SDK config; Chromium AX activity will be suppressed",
                             "Chromium AX kill switch blocked calls in last window: [\"site\": 1]"}));
}

TEST(ChromiumAxGuardTest, ReportsAtMostOnceAMinute) {
  Guard g;
  g.guard().initialize(true);
  g.guard().shouldBlockAx(10, "a");
  g.t.scheduler.advance(30s);
  g.guard().shouldBlockAx(10, "a");
  g.guard().shouldBlockAx(10, "b");
  g.t.scheduler.advance(30s);
  g.guard().shouldBlockAx(10, "b");
  auto reports = g.reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2], "Chromium AX kill switch blocked calls in last window: [\"a\": 1, \"b\": 2]");
}

TEST(ChromiumAxGuardTest, AReusedProcessIdIsAskedAgain) {
  Guard g;
  g.guard().initialize(true);
  EXPECT_TRUE(g.guard().isChromiumPid(10));
  g.t.desktop().processes().exit(10);
  g.t.desktop().processes().launch({.pid = 10, .applicationId = "zoom", .name = "zoom",
                                    .startTime = std::chrono::system_clock::now()});
  EXPECT_FALSE(g.guard().isChromiumPid(10));
}

}  // namespace
}  // namespace plenum::test
