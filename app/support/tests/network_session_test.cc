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

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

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

// Network paths whose status() the test can hold: the session asks it on
// the thread that ends a transfer, between the transfer's end and what the
// session makes of it, so holding it lets another thread act right there.
class HeldNetworkPaths final : public platform::NetworkPaths {
 public:
  explicit HeldNetworkPaths(std::shared_ptr<platform::NetworkPaths> real) : real_(std::move(real)) {}

  NetworkPathStatus status() override {
    {
      std::unique_lock lock(mutex_);
      if (holding_) {
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !holding_; });
      }
    }
    return real_->status();
  }
  platform::Subscription watch(std::function<void(NetworkPathStatus)> update) override {
    return real_->watch(std::move(update));
  }
  platform::Subscription watchChanges(std::function<void()> changed) override {
    return real_->watchChanges(std::move(changed));
  }

  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // Whether a thread came to be held.
  bool awaitHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, qmtest::kStepLimit, [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }

 private:
  std::shared_ptr<platform::NetworkPaths> real_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool held_ = false;
};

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
  // sends nothing; a request waiting beside it goes out with that return,
  // and once it is seen at the server the cancelled one would have been too.
  linked->respond("GET", "/later", 200, "later");
  auto task = get(linked->url("/ping"));
  std::optional<base::HttpResult> later;
  session.start(base::HttpRequest::get(linked->url("/later")), scheduler,
                [&](base::HttpResult done) { later = std::move(done); });
  ASSERT_TRUE(runUntil([&] { return session.waitingCount() == 2; }));
  task.cancel();
  ASSERT_TRUE(answered());
  EXPECT_EQ(failure(), base::HttpErrorKind::cancelled);
  EXPECT_EQ(session.waitingCount(), 1u);
  ASSERT_TRUE(qmtest::setLink(true));
  ASSERT_TRUE(runUntil([&] { return later.has_value(); }));
  ASSERT_TRUE(later->ok()) << later->error().message;
  scheduler.advance(NetworkSession::kResourceTimeout);
  ASSERT_EQ(linked->requestCount(), 1u);
  EXPECT_EQ(linked->requests().at(0).path, "/later");
  linked->clearRequests();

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

// A change of the network while the request was under way, before its
// failure for lack of a route is read, may have brought the route: the
// request goes out again at once instead of waiting for another change.
// (The simulated paths tell the change at once on this thread, while the
// kernel's route comes back for real.)
TEST_F(NetworkSessionTest, AChangeDuringTheFlightSendsTheRequestAgainAtOnce) {
  auto paths = std::make_shared<platform::sim::SimNetworkPaths>(NetworkPathStatus::unsatisfied);
  NetworkSession watched{{.http = &http, .network = paths}};
  ASSERT_TRUE(qmtest::setLink(false));
  get(linked->url("/ping"), watched);
  // The transfer has failed once its completion stands in the queue beside
  // the request's time-out.
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return scheduler.pendingCount() == 2; },
                                std::chrono::milliseconds(20)));
  ASSERT_TRUE(qmtest::setLink(true));
  paths->set(NetworkPathStatus::unsatisfied);
  ASSERT_TRUE(answered());
  ASSERT_TRUE(result->ok()) << result->error().message;
  EXPECT_EQ(linked->requestCount(), 1u);
  EXPECT_EQ(watched.waitingCount(), 0u);
}

// Whatever thread races the end of a transfer that lacked a network, the
// request completes exactly once and is not left waiting: a cancel, or the
// session's end, comes while that thread weighs the failure.
TEST_F(NetworkSessionTest, ARequestCompletesOnceWhenACancelOrTheSessionsEndRacesItsTransfersEnd) {
  ASSERT_TRUE(qmtest::ip({{"route", "add", "unreachable", "198.51.100.7/32"}}));
  enum class Racer { cancel, sessionEnd };
  for (Racer racer : {Racer::cancel, Racer::sessionEnd}) {
    SCOPED_TRACE(racer == Racer::cancel ? "a cancel" : "the session's end");
    auto paths = std::make_shared<HeldNetworkPaths>(network);
    auto racing = std::make_unique<NetworkSession>(NetworkSession::Options{.http = &http, .network = paths});
    std::atomic<int> completions{0};
    std::optional<base::HttpResult> ended;
    paths->hold();
    auto task = racing->start(base::HttpRequest::get("http://198.51.100.7:9/ping"), scheduler,
                              [&](base::HttpResult done) {
                                ++completions;
                                ended = std::move(done);
                              });
    std::thread ending([&] { scheduler.runUntil([&] { return completions > 0; }, qmtest::kStepLimit); });
    const bool held = paths->awaitHeld();
    if (racer == Racer::cancel) {
      task.cancel();
      EXPECT_EQ(racing->waitingCount(), 0u);
    } else {
      racing.reset();
    }
    paths->release();
    ending.join();
    ASSERT_TRUE(held);
    ASSERT_EQ(completions, 1) << "completed once";
    if (racer == Racer::cancel) {
      EXPECT_EQ(ended->error().kind, base::HttpErrorKind::cancelled);
      EXPECT_EQ(racing->waitingCount(), 0u) << "not left waiting";
    } else {
      EXPECT_EQ(ended->error().kind, base::HttpErrorKind::cannotConnectToHost) << "the transfer's own outcome";
    }
    scheduler.advance(NetworkSession::kResourceTimeout);
    EXPECT_EQ(completions, 1) << "and never again";
  }
}

}  // namespace
}  // namespace quill
