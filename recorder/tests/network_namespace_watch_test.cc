// The network watch over the kernel's routing events, in a network namespace
// of the test's own, whose loopback link the test takes down and up. The
// namespace belongs to one thread (and the threads it starts); the timers run
// in virtual time.

#include <gtest/gtest.h>


#include "base/manual_scheduler.h"
#include "platform/native/rtnetlink_network_paths.h"
#include "plenum/core/system_condition_watch.h"
#include "recorder_test_support.h"
#include "testing/network_namespace.h"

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
  ASSERT_TRUE(qmtest::setLoopback(true));
  EXPECT_EQ(platform::native::RtnetlinkNetworkPaths::currentStatus(), platform::NetworkPathStatus::satisfied)
      << "the loopback link is the namespace's only path";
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

  ASSERT_TRUE(qmtest::setLoopback(false));
  ASSERT_TRUE(time_.runUntil([&] { return log_.logged("Network path unsatisfied - starting disconnect timers"); }));
  time_.advance(std::chrono::seconds(5));
  EXPECT_EQ(journal(), Lines{"network-status disconnected"});
  time_.advance(std::chrono::seconds(115));
  EXPECT_EQ(journal(), Lines{"stop disconnect"});

  ASSERT_TRUE(qmtest::setLoopback(true));
  ASSERT_TRUE(time_.runUntil(
      [&] { return log_.logged("Network restored after disconnect - starting 5s reconnect debounce"); }));
  time_.advance(std::chrono::seconds(5));
  EXPECT_EQ(journal(), Lines{"network-status reconnected"});
  watch->shutdown();
}

TEST_F(NetworkNamespaceWatchTest, TheLinkGoingDownIsReportedAndStopsRecordingsAfterTwoMinutes) {
  if (auto refused = qmtest::runInNewNetworkNamespace([this] { body(); })) {
    GTEST_SKIP() << "this machine gives no network namespace of our own (unshare: " << *refused
                 << "); run as root or with CAP_SYS_ADMIN";
  }
}

}  // namespace
}  // namespace plenum
