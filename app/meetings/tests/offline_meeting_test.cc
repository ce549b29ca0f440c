// The meeting client's requests wait for a route to the product server: a
// recording token asked for, or a meeting saved, while the link to the
// server is down goes out once it is back, instead of failing at once
// (a save would then wait for the next start of meeting recording). With a
// way out, a server that cannot be reached is not a missing network: the
// token request fails at once.
//
// The fixture lives in a network namespace of the test's own; the product
// server on the far end of a link, in a second one, stands for the real one.
// Virtual time stands for the minutes waited.

#include "meeting_recorder_fixture.h"
#include "platform/native/rtnetlink_network_paths.h"
#include "testing/network_namespace.h"
#include "testing/wait_until.h"

namespace quill::test {
namespace {

using namespace std::chrono_literals;
using Kind = MeetingState::Kind;

class OfflineMeetingTest : public qmtest::OwnNetworkNamespace, public MeetingRecorderTest {
 protected:
  void SetUp() override {
    if (auto why = skipReason()) GTEST_SKIP() << *why;
    ASSERT_TRUE(qmtest::linkTo(peer));
    peer.run([&] {
      linked = std::make_unique<qmtest::ProductServer>(qmtest::LoopbackServerOptions{.host = qmtest::kLinkedPeerAddress});
    });
    apiBase = linked->baseUrl();
    accessToken = linked->issueTokens().accessToken;
    network = std::make_shared<platform::native::RtnetlinkNetworkPaths>(platform::native::RtnetlinkNetworkPaths::Options{});
  }

  // Runs the queue, without moving virtual time, until `done` holds.
  bool await(const std::function<bool()>& done) { return scheduler.runUntil(done, qmtest::kStepLimit); }

  qmtest::NetworkNamespace peer;
  std::unique_ptr<qmtest::ProductServer> linked;
};

TEST_F(OfflineMeetingTest, TheTokenAndTheSaveMadeWhileTheLinkIsDownGoOutOnceItIsBack) {
  auto& meetings = makeRecorder();
  const auto window = meetingWindow("w1");
  sdk->send(PlenumEvent::MeetingDetected{window});

  ASSERT_TRUE(qmtest::setLink(false));
  bool started = false;
  meetings.startRecording([&] { started = true; });
  ASSERT_TRUE(await([&] { return session->waitingCount() == 1; }));
  scheduler.advance(120s);
  EXPECT_FALSE(started);
  EXPECT_FALSE(meetings.lastError()) << *meetings.lastError();
  ASSERT_TRUE(qmtest::setLink(true));
  ASSERT_TRUE(await([&] { return started; }));
  EXPECT_EQ(sdk->calls.back(), "startRecording w1 upload-token-1");

  sdk->send(PlenumEvent::RecordingStarted{window});
  sdk->send(said(window, "saved after the outage"));
  scheduler.advance(10s);
  ASSERT_TRUE(qmtest::setLink(false));
  sdk->send(PlenumEvent::RecordingEnded{window});
  ASSERT_TRUE(await([&] { return session->waitingCount() == 1; }));
  scheduler.advance(120s);
  EXPECT_TRUE(saved.empty());
  EXPECT_TRUE(linked->requests("/meetings").empty());
  EXPECT_FALSE(meetings.lastError()) << *meetings.lastError();

  ASSERT_TRUE(qmtest::setLink(true));
  ASSERT_TRUE(await([&] { return !saved.empty(); }));
  EXPECT_EQ(linked->requests("/meetings").size(), 1u);
  EXPECT_EQ(saved.at(0).postId, linked->savedMeetingIds().at(0));
  EXPECT_FALSE(meetings.lastError()) << *meetings.lastError();
  EXPECT_TRUE(await([&] { return meetings.state().is(Kind::idle); }));
  EXPECT_TRUE(pendingFiles().empty());
}

// A product server on the link that does not answer (switched off: no ARP
// answer, a few seconds of real time) while the machine has a way out: the
// start fails at once with the server's error, without virtual time moving.
TEST_F(OfflineMeetingTest, ATokenFromAServerThatDoesNotAnswerFailsAtOnceWithAWayOut) {
  ASSERT_TRUE(qmtest::ip({{"route", "add", "default", "via", qmtest::kLinkedPeerAddress, "dev", "uplink0"}}));
  ASSERT_EQ(network->status(), platform::NetworkPathStatus::satisfied);
  apiBase = "http://192.0.2.9:9";
  auto& meetings = makeRecorder();
  sdk->send(PlenumEvent::MeetingDetected{meetingWindow("w1")});

  bool ended = false;
  meetings.startRecording([&] { ended = true; });
  ASSERT_TRUE(await([&] { return ended; }));
  ASSERT_TRUE(meetings.lastError());
  EXPECT_EQ(*meetings.lastError(), "Could not connect to the server.");
  EXPECT_FALSE(meetings.state().isActive());
  EXPECT_EQ(session->waitingCount(), 0u);
}

}  // namespace
}  // namespace quill::test
