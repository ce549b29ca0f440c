// Sleep and network watches over the simulated platform, under virtual time.

#include <gtest/gtest.h>

#include "base/manual_scheduler.h"
#include "platform/sim/system_events.h"
#include "plenum/core/system_condition_watch.h"
#include "recorder_test_support.h"

namespace plenum {
namespace {

using Lines = std::vector<std::string>;
using platform::NetworkPathStatus;

class SystemConditionWatchTest : public ::testing::Test, public EventSink {
 protected:
  void sendEvent(const PlenumSdkEvent& event) override {
    journal_.push_back(at() + event.type + " " + event.payload["status"].get<std::string>());
  }
  std::shared_ptr<SystemConditionWatch> make(NetworkPathStatus initial = NetworkPathStatus::satisfied) {
    network_ = std::make_shared<platform::sim::SimNetworkPaths>(initial);
    start_ = time_.elapsed();
    auto watch = SystemConditionWatch::create({sleep_, network_, time_.makeQueue("network"), this,
                                               [this](RecordingStopReason reason) {
                                                 journal_.push_back(at() + "stop " + std::string(toString(reason)));
                                               },
                                               context_});
    watch->startLidWatcher();
    watch->startNetworkMonitor();
    time_.runUntilIdle();
    return watch;
  }
  std::string at() const {
    return "t=" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time_.elapsed() - start_).count()) +
           " ";
  }
  // The stops and the network events so far, each with its virtual second.
  Lines journal() { return std::exchange(journal_, {}); }

  base::ManualScheduler time_;
  test::SimLog log_;
  std::shared_ptr<LogContext> context_ = std::make_shared<LogContext>(log_.sim.platform.systemLog, nullptr, time_);
  std::shared_ptr<platform::sim::SimSystemSleep> sleep_ = std::make_shared<platform::sim::SimSystemSleep>();
  std::shared_ptr<platform::sim::SimNetworkPaths> network_;
  base::Duration start_{};
  Lines journal_;
};

TEST_F(SystemConditionWatchTest, SleepStopsEveryRecordingBeforeTheMachineSleepsAndWakingRestartsNothing) {
  auto watch = make();
  EXPECT_TRUE(log_.logged("Initialized lid watcher"));
  EXPECT_FALSE(watch->isEnteringSleep());
  sleep_->sleep();
  EXPECT_EQ(journal(), Lines{"t=0 stop standard"});
  EXPECT_EQ(sleep_->journal(), (Lines{"will-sleep", "slept"}));
  EXPECT_TRUE(log_.logged("System will sleep (likely lid closed) - stopping all recordings"));
  EXPECT_TRUE(watch->isEnteringSleep());
  time_.advance(std::chrono::milliseconds(999));
  EXPECT_TRUE(watch->isEnteringSleep());
  time_.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(watch->isEnteringSleep());

  sleep_->wake();
  EXPECT_EQ(journal(), Lines{});
  EXPECT_TRUE(log_.logged("System did wake (likely lid opened)"));
  watch->shutdown();
  EXPECT_EQ(sleep_->watchCount(), 0u);
}

TEST_F(SystemConditionWatchTest, NetworkDropsReportAfterFiveSecondsAndStopAfterTwoMinutes) {
  struct Step {
    int afterSeconds;
    std::optional<NetworkPathStatus> status;  // none: only time passes
  };
  const auto down = NetworkPathStatus::unsatisfied;
  const auto up = NetworkPathStatus::satisfied;
  struct Case {
    const char* name;
    NetworkPathStatus initial;
    std::vector<Step> steps;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"short drop", up, {{0, down}, {3, up}, {300, {}}}, {}},
      {"30 s drop", up, {{0, down}, {30, up}, {300, {}}},
       {"t=5 network-status disconnected", "t=35 network-status reconnected"}},
      {"3 min drop", up, {{0, down}, {180, up}, {300, {}}},
       {"t=5 network-status disconnected", "t=120 stop disconnect", "t=185 network-status reconnected"}},
      {"repeated drops keep the first timers", up, {{0, down}, {3, down}, {3, down}, {200, {}}},
       {"t=5 network-status disconnected", "t=120 stop disconnect"}},
      {"a drop during the reconnect debounce", up, {{0, down}, {10, up}, {3, down}, {10, {}}},
       {"t=5 network-status disconnected", "t=18 network-status disconnected"}},
      {"offline at start", down, {{10, {}}}, {"t=5 network-status disconnected"}},
      {"a second stop after a later drop", up, {{0, down}, {130, down}, {130, {}}},
       {"t=5 network-status disconnected", "t=120 stop disconnect", "t=135 network-status disconnected",
        "t=250 stop disconnect"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto watch = make(c.initial);
    for (const auto& step : c.steps) {
      time_.advance(std::chrono::seconds(step.afterSeconds));
      if (step.status) network_->set(*step.status);
      time_.runUntilIdle();
    }
    EXPECT_EQ(journal(), c.expected);
    network_->set(NetworkPathStatus::unsatisfied);
    watch->shutdown();
    time_.advance(std::chrono::minutes(10));
    EXPECT_EQ(journal(), Lines{}) << "no update or timer after shutdown";
  }
  EXPECT_TRUE(log_.logged("Network restored - cancelling disconnect timers"));
  EXPECT_TRUE(log_.logged("Network path unsatisfied - starting disconnect timers"));
  EXPECT_TRUE(log_.logged("Network disconnected for 2 minutes - stopping all recordings"));
}

}  // namespace
}  // namespace plenum
