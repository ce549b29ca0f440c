// The network session over real HTTP and the kernel's own routes, in a
// network namespace of the test's own that has no way out to the wide
// network (no default route): a server it has a route to is reached at
// once; a request that finds no route to its server waits for the network
// to change; a server that is unreachable while the machine has a way out
// fails at once. A second namespace on the far end of a link stands for
// another machine (and for the router of the way out). Virtual time stands
// for the minutes waited.

#include "quill/support/network_session.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/manual_scheduler.h"
#include "platform/native/rtnetlink_network_paths.h"
#include "platform/sim/system_events.h"
#include "testing/loopback_server.h"
#include "testing/network_namespace.h"
#include "testing/no_free_descriptors.h"
#include "testing/wait_until.h"

namespace quill {
namespace {

using namespace std::chrono_literals;
using platform::NetworkPathStatus;

// Lets the namespace route packets that are not its own (the default of a
// new one is not to): a router.
bool forwardPackets(qmtest::NetworkNamespace& where) {
  bool done = false;
  where.run([&] {
    std::ofstream forwarding("/proc/sys/net/ipv4/ip_forward");
    forwarding << "1\n";
    forwarding.close();
    done = !forwarding.fail();
  });
  return done;
}

class NetworkSessionTest : public qmtest::OwnNetworkNamespace, public ::testing::Test {
 protected:
  ~NetworkSessionTest() override { http.shutdown(); }

  void SetUp() override {
    if (auto why = skipReason()) GTEST_SKIP() << *why;
    ASSERT_TRUE(qmtest::linkTo(peer));
    peer.run([&] { linked = std::make_unique<qmtest::LoopbackServer>(qmtest::LoopbackServerOptions{.host = qmtest::kLinkedPeerAddress}); });
    linked->respond("GET", "/ping", 200, "pong");
    ASSERT_EQ(network->status(), NetworkPathStatus::unsatisfied) << "a link with its own route is no way out";
  }

  // A GET through `through`; its result lands in `result`.
  NetworkSession::Task get(const std::string& url, NetworkSession& through) {
    result.reset();
    return through.start(base::HttpRequest::get(url), scheduler, [this](base::HttpResult done) { result = std::move(done); });
  }
  NetworkSession::Task get(const std::string& url) { return get(url, session); }
  // Runs the queue, without moving virtual time, until `done` holds.
  bool runUntil(const std::function<bool()>& done) { return scheduler.runUntil(done, qmtest::kStepLimit); }
  bool answered() { return runUntil([&] { return result.has_value(); }); }
  std::optional<base::HttpErrorKind> failure() const {
    if (!result || result->ok()) return std::nullopt;
    return result->error().kind;
  }

  base::ManualScheduler scheduler;
  base::HttpClient http;
  std::shared_ptr<platform::NetworkPaths> network =
      std::make_shared<platform::native::RtnetlinkNetworkPaths>(platform::native::RtnetlinkNetworkPaths::Options{});
  NetworkSession session{{.http = &http, .network = network}};
  qmtest::NetworkNamespace peer;
  std::unique_ptr<qmtest::LoopbackServer> linked;
  std::optional<base::HttpResult> result;
};

TEST_F(NetworkSessionTest, AServerItHasARouteToIsReachedAtOnceWithoutAWayOut) {
  qmtest::LoopbackServer loopback;
  loopback.respond("GET", "/ping", 200, "pong");
  for (const auto* server : {&loopback, linked.get()}) {
    get(server->url("/ping"));
    ASSERT_TRUE(answered()) << server->baseUrl();
    ASSERT_TRUE(result->ok()) << server->baseUrl() << ": " << result->error().message;
    EXPECT_EQ(result->value().body, "pong");
  }
}

TEST_F(NetworkSessionTest, ARequestWithNoRouteToItsServerWaitsAndGoesOutOnceTheNetworkChanges) {
  const std::string unreachable = std::string(qmtest::kLinkedPeerAddress) + "/32";
  struct Case {
    const char* what;
    std::function<bool()> breakRoute;
    std::function<bool()> mendRoute;
  };
  const Case cases[] = {
      {"the link is down", [] { return qmtest::setLink(false); }, [] { return qmtest::setLink(true); }},
      {"the route leads nowhere",
       [&] { return qmtest::ip({{"route", "add", "unreachable", unreachable}}); },
       [&] { return qmtest::ip({{"route", "del", "unreachable", unreachable}}); }},
  };
  std::size_t served = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.breakRoute());
    get(linked->url("/ping"));
    ASSERT_TRUE(runUntil([&] { return session.waitingCount() == 1; }));
    // Past the request's own 60 s: nothing has failed, nothing went out.
    scheduler.advance(120s);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(linked->requestCount(), served);

    ASSERT_TRUE(c.mendRoute());
    ASSERT_TRUE(answered());
    ASSERT_TRUE(result->ok()) << result->error().message;
    EXPECT_EQ(linked->requestCount(), ++served) << "sent once";
    EXPECT_EQ(session.waitingCount(), 0u);
  }
}

TEST_F(NetworkSessionTest, EveryRequestEndsAtTheResourceTimeOutFromItsStartOrWhenCancelled) {
  // Waiting for the network all along.
  ASSERT_TRUE(qmtest::setLink(false));
  get(linked->url("/ping"));
  ASSERT_TRUE(runUntil([&] { return session.waitingCount() == 1; }));
  scheduler.advance(NetworkSession::kResourceTimeout - 1s);
  EXPECT_FALSE(result.has_value());
  scheduler.advance(1s);
  ASSERT_TRUE(answered());
  EXPECT_EQ(failure(), base::HttpErrorKind::timedOut);
  EXPECT_EQ(session.waitingCount(), 0u);

  // Cancelled while waiting: it ends at once, and the network's return
  // sends nothing.
  auto task = get(linked->url("/ping"));
  ASSERT_TRUE(runUntil([&] { return session.waitingCount() == 1; }));
  task.cancel();
  ASSERT_TRUE(answered());
  EXPECT_EQ(failure(), base::HttpErrorKind::cancelled);
  ASSERT_TRUE(qmtest::setLink(true));
  scheduler.advance(NetworkSession::kResourceTimeout);
  EXPECT_EQ(linked->requestCount(), 0u);

  // Under way, with a server that never answers: its idle time-out never
  // passes in this test's real time, the resource time-out does.
  linked->on("GET", "/silent", [](const auto&, qmtest::ServerResponse& response) { response.stallBeforeHead = 1h; });
  get(linked->url("/silent"));
  ASSERT_TRUE(linked->waitForRequests(1, qmtest::kStepLimit));
  scheduler.advance(NetworkSession::kResourceTimeout - 1s);
  EXPECT_FALSE(result.has_value());
  scheduler.advance(1s);
  ASSERT_TRUE(answered());
  EXPECT_EQ(failure(), base::HttpErrorKind::timedOut);
  linked->releaseStalls();
}

// A name that does not resolve waits only while the machine has no way out
// (here the machine's resolver cannot be reached either); with one, it is
// the name's fault and fails at once.
TEST_F(NetworkSessionTest, AHostNameThatDoesNotResolveWaitsOnlyWithoutAWayOut) {
  const std::string url = "http://quillmate-test.invalid/ping";
  get(url);
  ASSERT_TRUE(runUntil([&] { return session.waitingCount() == 1; }));
  EXPECT_FALSE(result.has_value());

  NetworkSession online{{.http = &http, .network = std::make_shared<platform::sim::SimNetworkPaths>()}};
  get(url, online);
  ASSERT_TRUE(answered());
  EXPECT_EQ(failure(), base::HttpErrorKind::cannotFindHost);
  EXPECT_EQ(online.waitingCount(), 0u);
}

// A server that cannot be reached, while the machine has a way out, is the
// server's fault: the request fails at once with the error of a server that
// cannot be reached. Without a way out the same failure may be the missing
// network's, and the request waits.
TEST_F(NetworkSessionTest, AnUnreachableServerFailsAtOnceWithAWayOutAndWaitsWithoutOne) {
  // A host route that leads nowhere; a router that answers "host
  // unreachable"; a server on the link that does not answer (no ARP answer:
  // a few seconds of real time).
  ASSERT_TRUE(qmtest::ip({{"route", "add", "unreachable", "198.51.100.7/32"},
                          {"route", "add", "198.51.100.0/24", "via", qmtest::kLinkedPeerAddress}}));
  ASSERT_TRUE(forwardPackets(peer));
  bool routed = false;
  peer.run([&] { routed = qmtest::ip({{"route", "add", "unreachable", "198.51.100.8/32"}}); });
  ASSERT_TRUE(routed);
  const std::string servers[] = {"http://198.51.100.7:9/ping", "http://198.51.100.8:9/ping", "http://192.0.2.9:9/ping"};

  ASSERT_TRUE(qmtest::ip({{"route", "add", "default", "via", qmtest::kLinkedPeerAddress, "dev", "uplink0"}}));
  ASSERT_EQ(network->status(), NetworkPathStatus::satisfied);
  for (const auto& server : servers) {
    SCOPED_TRACE("with a way out: " + server);
    get(server);
    ASSERT_TRUE(answered());
    EXPECT_EQ(failure(), base::HttpErrorKind::cannotConnectToHost) << result->error().message;
    EXPECT_EQ(session.waitingCount(), 0u);
  }

  ASSERT_TRUE(qmtest::ip({{"route", "del", "default"}}));
  ASSERT_EQ(network->status(), NetworkPathStatus::unsatisfied);
  for (const auto& server : servers) {
    SCOPED_TRACE("without a way out: " + server);
    auto task = get(server);
    ASSERT_TRUE(runUntil([&] { return session.waitingCount() == 1; }));
    EXPECT_FALSE(result.has_value());
    task.cancel();
    ASSERT_TRUE(answered());
    EXPECT_EQ(failure(), base::HttpErrorKind::cancelled);
  }
}

// A session whose network watch did not start (here: the process is out of
// descriptors meanwhile) could never send a waiting request again: nothing
// waits, and a request without a route fails at once.
TEST_F(NetworkSessionTest, WithoutANetworkWatchNothingWaits) {
  std::optional<NetworkSession> blind;
  {
    qmtest::NoFreeDescriptors none;
    ASSERT_TRUE(none.applied());
    blind.emplace(NetworkSession::Options{.http = &http, .network = network});
  }
  ASSERT_TRUE(qmtest::setLink(false));
  get(linked->url("/ping"), *blind);
  ASSERT_TRUE(answered());
  EXPECT_EQ(failure(), base::HttpErrorKind::notConnectedToInternet);
  EXPECT_EQ(blind->waitingCount(), 0u);
}

}  // namespace
}  // namespace quill
