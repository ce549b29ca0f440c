// The network watch over the kernel's routing events, in a network namespace
// of the test's own, whose loopback link the test takes down and up. The
// namespace belongs to one thread (and the threads it starts); the timers run
// in virtual time.

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "base/manual_scheduler.h"
#include "platform/native/rtnetlink_network_paths.h"
#include "plenum/core/system_condition_watch.h"
#include "recorder_test_support.h"

namespace plenum {
namespace {

using Lines = std::vector<std::string>;

bool setLoopback(bool up) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool done = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (done) {
    request.ifr_flags = static_cast<short>(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
    done = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  ::close(fd);
  return done;
}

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
  ASSERT_TRUE(setLoopback(true));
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

  ASSERT_TRUE(setLoopback(false));
  ASSERT_TRUE(time_.runUntil([&] { return log_.logged("Network path unsatisfied - starting disconnect timers"); }));
  time_.advance(std::chrono::seconds(5));
  EXPECT_EQ(journal(), Lines{"network-status disconnected"});
  time_.advance(std::chrono::seconds(115));
  EXPECT_EQ(journal(), Lines{"stop disconnect"});

  ASSERT_TRUE(setLoopback(true));
  ASSERT_TRUE(time_.runUntil(
      [&] { return log_.logged("Network restored after disconnect - starting 5s reconnect debounce"); }));
  time_.advance(std::chrono::seconds(5));
  EXPECT_EQ(journal(), Lines{"network-status reconnected"});
  watch->shutdown();
}

TEST_F(NetworkNamespaceWatchTest, TheLinkGoingDownIsReportedAndStopsRecordingsAfterTwoMinutes) {
  std::string refused;
  std::thread inNamespace([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      refused = std::strerror(errno);
      return;
    }
    body();
  });
  inNamespace.join();
  if (!refused.empty()) {
    GTEST_SKIP() << "this machine gives no network namespace of our own (unshare: " << refused
                 << "); run as root or with CAP_SYS_ADMIN";
  }
}

}  // namespace
}  // namespace plenum
