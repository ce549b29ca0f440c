// A dictation goes to the product server at once whenever the machine has a
// route to it, with or without a way out to the wide network; one made
// while it has no route to the server waits for one, within the upload
// session's time-outs, instead of ending at once in "Network failure" (and
// losing the recording to the next one). With a way out, a server that
// cannot be reached is not a missing network: that ends at once.
//
// The whole fixture (the loopback product server, the HTTP client, the
// network watch) lives in a network namespace of the test's own, which has
// no default route; a second namespace on the far end of a link stands for
// a server on another machine. Virtual time stands for the minutes waited.

#include <gtest/gtest.h>

#include "dictation_fixture.h"
#include "platform/native/rtnetlink_network_paths.h"
#include "testing/network_namespace.h"

namespace quill::test {
namespace {

using namespace std::chrono_literals;
using platform::NetworkPathStatus;

class OfflineDictationTest : public qmtest::OwnNetworkNamespace, public DictationTest {
 protected:
  void SetUp() override {
    if (auto why = skipReason()) GTEST_SKIP() << *why;
    DictationTest::SetUp();
  }
  void configureServices(AppState::Services& services) override {
    DictationTest::configureServices(services);
    services.networkPaths = network;
  }

  // The product server on the far end of a link; the state signs in there.
  std::unique_ptr<qmtest::ProductServer> linkedServer(std::unique_ptr<AppState>& state) {
    std::unique_ptr<qmtest::ProductServer> linked;
    peer.run([&] {
      linked = std::make_unique<qmtest::ProductServer>(qmtest::LoopbackServerOptions{.host = qmtest::kLinkedPeerAddress});
    });
    apiBase = linked->baseUrl();
    state = signedIn();
    state->setAccessToken(linked->issueTokens().accessToken);
    return linked;
  }

  std::shared_ptr<platform::NetworkPaths> network =
      std::make_shared<platform::native::RtnetlinkNetworkPaths>(platform::native::RtnetlinkNetworkPaths::Options{});
  qmtest::NetworkNamespace peer;
};

TEST_F(OfflineDictationTest, ADictationReachesTheLoopbackServerAtOnceWithoutAWayOut) {
  ASSERT_EQ(network->status(), NetworkPathStatus::unsatisfied);
  auto state = signedIn();
  startRecording(*state);
  stopAndAwaitReply(*state);
  scheduler.advance(200ms);
  EXPECT_EQ(editorText(), "Dear team, Hello world");
  EXPECT_TRUE(alertTitles().empty()) << output();
}

TEST_F(OfflineDictationTest, ADictationWithNoRouteToTheServerWaitsForOneAndIsPasted) {
  ASSERT_TRUE(qmtest::linkTo(peer));
  std::unique_ptr<AppState> state;
  auto linked = linkedServer(state);
  ASSERT_TRUE(qmtest::setLink(false));

  startRecording(*state);
  pressHotKey();
  ASSERT_TRUE(runUntil([&] { return state->uploadSession()->waitingCount() == 1; })) << output();
  // Two minutes without a route: past the request's own 60 s, nothing has
  // gone out and nothing has failed; the panel still polishes.
  scheduler.advance(120s);
  EXPECT_TRUE(linked->requests("/posts/desktop").empty());
  EXPECT_TRUE(state->isUploading());
  EXPECT_TRUE(alertTitles().empty()) << output();

  ASSERT_TRUE(qmtest::setLink(true));
  ASSERT_TRUE(runUntil([&] { return linked->requests("/posts/desktop").size() == 1 && !state->isUploading(); }))
      << output();
  scheduler.advance(200ms);
  EXPECT_EQ(editorText(), "Dear team, Hello world");
  EXPECT_TRUE(alertTitles().empty()) << output();
  EXPECT_EQ(linked->requests("/posts/desktop").at(0).part("file")->content, platform::sim::kSimulatedRecording);
}

// Five minutes without a route end the dictation as a network failure,
// said once; a cancel while waiting ends it silently.
TEST_F(OfflineDictationTest, WaitingEndsAtTheResourceTimeOutOrWhenTheUserCancels) {
  apiBase = "http://" + std::string(qmtest::kLinkedPeerAddress) + ":9";
  auto state = signedIn();

  startRecording(*state);
  pressHotKey();
  ASSERT_TRUE(runUntil([&] { return state->uploadSession()->waitingCount() == 1; })) << output();
  scheduler.advance(NetworkSession::kResourceTimeout - 1s);
  EXPECT_TRUE(alertTitles().empty());
  EXPECT_TRUE(state->isUploading());
  scheduler.advance(1s);
  ASSERT_TRUE(runUntil([&] { return !alertTitles().empty(); })) << output();
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Network failure"});
  EXPECT_TRUE(printed("Upload failed: The request timed out.")) << output();
  EXPECT_FALSE(state->isUploading());

  startRecording(*state);
  pressHotKey();
  ASSERT_TRUE(runUntil([&] { return state->uploadSession()->waitingCount() == 1; })) << output();
  pressEscape();
  ASSERT_TRUE(runUntil([&] { return !state->isUploading(); })) << output();
  EXPECT_EQ(state->uploadSession()->waitingCount(), 0u);
  ASSERT_TRUE(qmtest::linkTo(peer));
  scheduler.advance(NetworkSession::kResourceTimeout);
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Network failure"}) << "nothing more after the cancel";
}

// A product server on the link that does not answer (switched off: no ARP
// answer, a few seconds of real time) while the machine has a way out: the
// dictation ends in "Network failure" at once, without virtual time moving,
// instead of polishing for five minutes.
TEST_F(OfflineDictationTest, ADictationToAServerThatDoesNotAnswerFailsAtOnceWithAWayOut) {
  ASSERT_TRUE(qmtest::linkTo(peer));
  ASSERT_TRUE(qmtest::ip({{"route", "add", "default", "via", qmtest::kLinkedPeerAddress, "dev", "uplink0"}}));
  ASSERT_EQ(network->status(), NetworkPathStatus::satisfied);
  apiBase = "http://192.0.2.9:9";
  auto state = signedIn();

  startRecording(*state);
  pressHotKey();
  ASSERT_TRUE(runUntil([&] { return !alertTitles().empty(); })) << output();
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Network failure"});
  EXPECT_TRUE(printed("Upload failed: Could not connect to the server.")) << output();
  EXPECT_FALSE(state->isUploading());
  EXPECT_EQ(state->uploadSession()->waitingCount(), 0u);
}

}  // namespace
}  // namespace quill::test
