// The network watch over the kernel's routing events, in a network namespace
// of the test's own, whose uplink (the link with the default route) the test
// takes down and up while a bridge stays up beside it. The
// namespace belongs to one thread (and the threads it starts); the timers run
// in virtual time.

#include <gtest/gtest.h>


#include "base/manual_scheduler.h"
#include "platform/native/rtnetlink_network_paths.h"
#include "plenum/core/system_condition_watch.h"
#include "recorder_test_support.h"
#include "testing/network_namespace.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using Lines = std::vector<std::string>;

class NetworkNamespaceWatchTest : public ::testing::Test, public EventSink {
 protected:
  void sendEvent(const PlenumSdkEvent& event) override {
    std::lock_guard lock(mutex_);
    journal_.push_back(event.type + " " + event.payload["status"].get<std::string>());
  }
  Lines journal() {
    std::lock_guard lock(mutex_);
    return std::exchange(journal_, {});
  }
  void body();

  base::ManualScheduler time_;
  test::SimLog log_;
  std::shared_ptr<LogContext> context_ = std::make_shared<LogContext>(log_.sim.platform.systemLog, nullptr, time_);
  std::mutex mutex_;
  Lines journal_;
};

void NetworkNamespaceWatchTest::body() {
  using platform::NetworkPathStatus;
  using platform::native::RtnetlinkNetworkPaths;
  const auto statusBecomes = [](NetworkPathStatus status) {
    return qmtest::waitUntil(qmtest::kStepLimit, [&] { return RtnetlinkNetworkPaths::currentStatus() == status; },
                             std::chrono::milliseconds(20));
  };
  ASSERT_TRUE(qmtest::setLoopback(true));
  ASSERT_TRUE(qmtest::addBridge());
  EXPECT_EQ(RtnetlinkNetworkPaths::currentStatus(), NetworkPathStatus::unsatisfied)
      << "the loopback link and a bridge without the default route are no way out";
  ASSERT_TRUE(qmtest::addUplink());
  ASSERT_TRUE(statusBecomes(NetworkPathStatus::satisfied)) << "the default route over the uplink";
  auto network = std::make_shared<platform::native::RtnetlinkNetworkPaths>(
      platform::native::RtnetlinkNetworkPaths::Options{"plenum-test", nullptr});
  auto watch = SystemConditionWatch::create({nullptr, network, time_.makeQueue("network"), this,
                                             [this](RecordingStopReason reason) {
                                               std::lock_guard lock(mutex_);
                                               journal_.push_back("stop " + std::string(toString(reason)));
                                             },
                                             context_});
  watch->startNetworkMonitor();
  time_.runUntil([] { return false; }, std::chrono::milliseconds(100));  // the first report, satisfied

  // The real link goes down; the bridge (and the loopback link) stay up.
  ASSERT_TRUE(qmtest::setUplink(false));
  ASSERT_TRUE(time_.runUntil([&] { return log_.logged("Network path unsatisfied - starting disconnect timers"); }));
  time_.advance(std::chrono::seconds(5));
  EXPECT_EQ(journal(), Lines{"network-status disconnected"});
  time_.advance(std::chrono::seconds(115));
  EXPECT_EQ(journal(), Lines{"stop disconnect"});

  ASSERT_TRUE(qmtest::setUplink(true));
  ASSERT_TRUE(time_.runUntil(
      [&] { return log_.logged("Network restored after disconnect - starting 5s reconnect debounce"); }));
  time_.advance(std::chrono::seconds(5));
  EXPECT_EQ(journal(), Lines{"network-status reconnected"});
  watch->shutdown();
}

TEST_F(NetworkNamespaceWatchTest, TheUplinkGoingDownWhileABridgeStaysUpIsReportedAndStopsRecordingsAfterTwoMinutes) {
  if (auto refused = qmtest::runInNewNetworkNamespace([this] { body(); })) {
    GTEST_SKIP() << "this machine gives no network namespace of our own (unshare: " << *refused
                 << "); run as root or with CAP_SYS_ADMIN";
  }
}

}  // namespace
}  // namespace plenum
