// A dictation made while the machine has no way out to the network waits
// for one, within the upload session's time-outs, instead of ending at once
// in "Network failure" (and losing the recording to the next one).
//
// The first test uses the real network watch in a network namespace of the
// test's own: the machine's uplink goes down (a bridge stays up beside it),
// the user dictates, the uplink comes back and the text arrives. Virtual
// time stands for the minutes waited; the watch and HTTP are real.

#include <gtest/gtest.h>

#include <atomic>

#include "dictation_fixture.h"
#include "platform/native/rtnetlink_network_paths.h"
#include "platform/sim/system_events.h"
#include "testing/network_namespace.h"
#include "testing/wait_until.h"

namespace quill::test {
namespace {

using namespace std::chrono_literals;
using platform::NetworkPathStatus;

// The namespace's network watch, started on the namespace's thread so that
// its socket and thread belong there; remembers what it passed on last.
class NamespaceNetwork final : public platform::NetworkPaths {
 public:
  explicit NamespaceNetwork(qmtest::NetworkNamespace& space) : space_(space) {}

  platform::Subscription watch(std::function<void(NetworkPathStatus)> update) override {
    platform::Subscription subscription;
    space_.run([&] {
      subscription = watch_.watch([this, update = std::move(update)](NetworkPathStatus status) {
        update(status);
        last_ = static_cast<int>(status);
      });
    });
    return subscription;
  }
  bool reported(NetworkPathStatus status) const { return last_ == static_cast<int>(status); }

 private:
  qmtest::NetworkNamespace& space_;
  platform::native::RtnetlinkNetworkPaths watch_{{"quillmate-test", nullptr}};
  std::atomic<int> last_{-1};
};

class OfflineDictationTest : public DictationTest {
 protected:
  void configureServices(AppState::Services& services) override {
    DictationTest::configureServices(services);
    services.networkPaths = network;
  }
  bool inNamespace(qmtest::NetworkNamespace& space, const std::function<bool()>& step) {
    bool done = false;
    space.run([&] { done = step(); });
    return done;
  }

  std::shared_ptr<platform::NetworkPaths> network;
};

TEST_F(OfflineDictationTest, ADictationMadeWithoutARouteWaitsForOneAndIsPasted) {
  qmtest::NetworkNamespace space;
  if (space.refused()) {
    GTEST_SKIP() << "this machine gives no network namespace of our own (unshare: " << *space.refused()
                 << "); run as root or with CAP_SYS_ADMIN";
  }
  ASSERT_TRUE(inNamespace(space, [] {
    return qmtest::setLoopback(true) && qmtest::addBridge() && qmtest::addUplink() && qmtest::setUplink(false);
  }));
  auto watched = std::make_shared<NamespaceNetwork>(space);
  network = watched;
  auto state = signedIn();
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return watched->reported(NetworkPathStatus::unsatisfied); },
                                10ms))
      << "a bridge that stays up is no way out";

  startRecording(*state);
  pressHotKey();
  ASSERT_TRUE(scheduler.runUntil([&] { return state->isUploading(); }, qmtest::kStepLimit)) << output();
  // Two minutes offline: past the request's own 60 s, nothing has gone out
  // and nothing has failed; the panel still polishes.
  scheduler.advance(120s);
  EXPECT_TRUE(dictations().empty());
  EXPECT_TRUE(state->isUploading());
  EXPECT_TRUE(alertTitles().empty()) << output();

  ASSERT_TRUE(inNamespace(space, [] { return qmtest::setUplink(true); }));
  ASSERT_TRUE(scheduler.runUntil([&] { return dictations().size() == 1 && !state->isUploading(); },
                                 qmtest::kStepLimit))
      << output();
  scheduler.advance(200ms);
  EXPECT_EQ(editorText(), "Dear team, Hello world");
  EXPECT_TRUE(alertTitles().empty()) << output();
  EXPECT_EQ(dictations().at(0).part("file")->content, platform::sim::kSimulatedRecording);
}

// Five minutes without a way out end the dictation as a network failure,
// said once; a cancel while waiting ends it silently.
TEST_F(OfflineDictationTest, WaitingEndsAtTheResourceTimeOutOrWhenTheUserCancels) {
  auto offline = std::make_shared<platform::sim::SimNetworkPaths>(NetworkPathStatus::unsatisfied);
  network = offline;
  auto state = signedIn();

  startRecording(*state);
  pressHotKey();
  ASSERT_TRUE(runUntil([&] { return state->isUploading(); })) << output();
  scheduler.advance(UploadSession::kResourceTimeout - 1s);
  EXPECT_TRUE(alertTitles().empty());
  EXPECT_TRUE(state->isUploading());
  scheduler.advance(1s);
  ASSERT_TRUE(runUntil([&] { return !alertTitles().empty(); })) << output();
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Network failure"});
  EXPECT_TRUE(printed("Upload failed: The request timed out.")) << output();
  EXPECT_FALSE(state->isUploading());

  startRecording(*state);
  pressHotKey();
  ASSERT_TRUE(runUntil([&] { return state->isUploading(); })) << output();
  pressEscape();
  ASSERT_TRUE(runUntil([&] { return !state->isUploading(); })) << output();
  offline->set(NetworkPathStatus::satisfied);
  scheduler.advance(UploadSession::kResourceTimeout);
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Network failure"}) << "nothing more after the cancel";
  EXPECT_TRUE(dictations().empty());
}

}  // namespace
}  // namespace quill::test
