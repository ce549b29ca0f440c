// The network path over the kernel's routing tables, in a network namespace
// of the test's own: only a route to the wide network over a running link
// is a way out, IPv4 or IPv6, in whichever table the routing rules pick; a
// change watch hears every change, a change of the rules too; a watch that
// cannot start says so.

#include "platform/native/rtnetlink_network_paths.h"

#include <gtest/gtest.h>

#include <atomic>

#include "log_lines.h"
#include "testing/network_namespace.h"
#include "testing/no_free_descriptors.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

bool statusBecomes(NetworkPathStatus status) {
  return qmtest::waitUntil(qmtest::kStepLimit, [&] { return RtnetlinkNetworkPaths::currentStatus() == status; },
                           std::chrono::milliseconds(20));
}

void rulesPickTheTable() {
  ASSERT_TRUE(qmtest::setLoopback(true));
  ASSERT_TRUE(qmtest::addUplink());
  ASSERT_TRUE(statusBecomes(NetworkPathStatus::satisfied)) << "the main table's default route";

  // The default route moves to a table of its own, which no rule picks yet.
  ASSERT_TRUE(qmtest::ip({{"route", "add", "default", "via", "192.0.2.1", "dev", "uplink0", "table", "100"},
                          {"route", "del", "default", "table", "main"}}));
  EXPECT_EQ(RtnetlinkNetworkPaths::currentStatus(), NetworkPathStatus::unsatisfied);

  RtnetlinkNetworkPaths paths({"quillmate-test", nullptr});
  std::atomic<int> changes{0};
  Subscription watch = paths.watchChanges([&] { ++changes; });
  // A full-tunnel VPN's way: every destination looks in the tunnel's table.
  ASSERT_TRUE(qmtest::ip({{"rule", "add", "priority", "100", "lookup", "100"}}));
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return changes > 0; }, std::chrono::milliseconds(20)))
      << "a change of the rules is a change of the network";
  EXPECT_EQ(paths.status(), NetworkPathStatus::satisfied);

  // A route that leads nowhere is no way out, whichever table holds it.
  ASSERT_TRUE(qmtest::ip({{"route", "replace", "unreachable", "default", "table", "100"}}));
  EXPECT_EQ(paths.status(), NetworkPathStatus::unsatisfied);
  watch.reset();
}

// An IPv6 default route alone is a way out; it goes with its link.
void anIPv6DefaultRoute() {
  ASSERT_TRUE(qmtest::setLoopback(true));
  ASSERT_TRUE(qmtest::ip({{"link", "add", "uplink0", "type", "veth", "peer", "name", "uplink0-peer"},
                          {"link", "set", "uplink0-peer", "up"},
                          {"link", "set", "uplink0", "up"},
                          {"address", "add", "fd00:0:0:1::2/64", "dev", "uplink0", "nodad"}}));
  ASSERT_TRUE(statusBecomes(NetworkPathStatus::unsatisfied)) << "a link with its own prefix is no way out";
  ASSERT_TRUE(qmtest::ip({{"-6", "route", "add", "default", "via", "fd00:0:0:1::1", "dev", "uplink0"}}));
  EXPECT_TRUE(statusBecomes(NetworkPathStatus::satisfied)) << "the IPv6 default route";
  ASSERT_TRUE(qmtest::ip({{"link", "set", "uplink0", "down"}}));
  EXPECT_TRUE(statusBecomes(NetworkPathStatus::unsatisfied)) << "its link went down";
}

TEST(RtnetlinkNetworkPathsTest, ADefaultRouteCountsInWhicheverTableTheRulesPickIPv4OrIPv6) {
  for (auto* body : {rulesPickTheTable, anIPv6DefaultRoute}) {
    if (auto refused = qmtest::runInNewNetworkNamespace(body)) {
      GTEST_SKIP() << "this machine gives no network namespace of our own (unshare: " << *refused
                   << "); run as root or with CAP_SYS_ADMIN";
    }
  }
}

// Out of descriptors, neither watch can open its socket: each is inactive,
// so that its user knows no call will come, and the system log says why.
TEST(RtnetlinkNetworkPathsTest, AWatchThatCannotStartIsInactiveAndLogged) {
  auto log = std::make_shared<LogLines>();
  RtnetlinkNetworkPaths paths({"quillmate-test", log});
  Subscription changes;
  Subscription status;
  {
    qmtest::NoFreeDescriptors none;
    ASSERT_TRUE(none.applied());
    changes = paths.watchChanges([] {});
    status = paths.watch([](NetworkPathStatus) {});
  }
  EXPECT_FALSE(changes.active());
  EXPECT_FALSE(status.active());
  const std::string line = "NetworkPaths: Network watch inactive: cannot open a routing socket (Too many open files)";
  EXPECT_EQ(log->lines(), (std::vector<std::string>{line, line}));

  Subscription started = paths.watchChanges([] {});
  EXPECT_TRUE(started.active()) << "with descriptors to spare";
}

}  // namespace
}  // namespace platform::native
