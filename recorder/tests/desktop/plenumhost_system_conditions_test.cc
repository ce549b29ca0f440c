// The sleep and network watches inside the real plenumhost on the native
// platform, each with a whole-desktop recording running (a private
// PulseAudio daemon, the stand-in core library, the loopback provider
// server):
//   - sleep: a login1 stand-in on a private bus (the process's system bus)
//     announces sleep; the recording has ended at the core library before
//     the process releases its delay inhibitor;
//   - network: the process runs in a network namespace of its own whose
//     loopback link the test takes down; the host hears "network-status"
//     and the recording stops. Virtual time does not reach another process,
//     so the test speed factor (in test mode) shortens the 5 s and 120 s
//     waits twenty times.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "testing/desktop_session.h"
#include "testing/core_script.h"
#include "testing/kestrel_trace.h"
#include "testing/login1_stand_in.h"
#include "testing/network_namespace.h"
#include "testing/plenum_client.h"
#include "testing/provider_server.h"
#include "testing/pulse_audio_server.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kToken = "upload-token-5";

bool contains(const Lines& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// One whole-desktop recording in a real plenumhost.
class HostWithRecording {
 public:
  explicit HostWithRecording(std::map<std::string, std::string> environment) {
    auto options = qmtest::PulseAudioServer::Options::speakersAndMicrophone();
    options.exportToProcess = false;
    pulse_ = std::make_unique<qmtest::PulseAudioServer>(options);
    provider_.setUploadToken(kToken);
    provider_.setRecordingConfig({{"recording_id", "rec-1"}, {"audio_mixed_mp3", json::object()}});
    environment.merge(pulse_->clientEnvironment());
    environment.merge(core_.environment());
    environment.insert({{"XDG_RUNTIME_DIR", dir_.path().string()},
                        {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                        {"TMPDIR", dir_.path().string()},
                        {"TEST_MODE", "1"}, {"PLENUM_DESKTOP_SDK_DEV", "1"}});
    client_ = std::make_unique<qmtest::PlenumClient>(
        qmtest::PlenumClient::Options{PLENUMHOST_PATH, environment, dir_.path().string()});
  }

  // Starts the recording; false (after failed expectations) when it did not start.
  bool start() {
    auto init = client_->init({{"api_url", provider_.baseUrl()}});
    EXPECT_TRUE(init && init->success);
    auto prepared = client_->request("prepareDesktopAudioRecording");
    if (!prepared || !prepared->result.is_string()) return false;
    auto started = client_->request(
        "startRecording",
        {{"config", json({{"windowId", prepared->result.get<std::string>()}, {"uploadToken", kToken}}).dump()}});
    EXPECT_TRUE(started && started->success) << (started ? started->result.dump() : "no answer");
    return client_->waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-started"; })
        .has_value();
  }
  Lines traceLines() const { return core_.trace.lines(); }
  // Bounded real-time wait for the core library's trace.
  bool waitForTrace(const std::string& prefix) const {
    const auto end = std::chrono::steady_clock::now() + qmtest::kStepLimit;
    while (std::chrono::steady_clock::now() < end) {
      if (contains(traceLines(), prefix)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  qmtest::PlenumClient& client() { return *client_; }
  std::size_t count(const std::string& type) const {
    std::size_t n = 0;
    for (const auto& event : client_->events()) n += event.type == type;
    return n;
  }
  void shutdown() {
    auto answer = client_->request("shutdown");
    EXPECT_TRUE(answer && answer->success);
    EXPECT_EQ(client_->waitForExit(), 0);
  }

 private:
  qmtest::TempDir dir_;
  const qmtest::StandInCore core_{dir_.path(), qmtest::joinsAndEndsWhenTold()};
  std::unique_ptr<qmtest::PulseAudioServer> pulse_;
  qmtest::ProviderServer provider_;
  std::unique_ptr<qmtest::PlenumClient> client_;
};

TEST(PlenumHostSystemConditions, SleepEndsTheRecordingBeforeTheInhibitorIsReleased) {
  qmtest::DesktopSession session({.windowManager = false, .exportToProcess = false});
  qmtest::Login1Journal journal;
  qmtest::Login1StandIn login1(session.busAddress(), journal);
  HostWithRecording host(std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", session.busAddress()}});
  ASSERT_TRUE(host.start());
  ASSERT_TRUE(journal.waitFor("inhibit sleep delay plenum"));
  ASSERT_FALSE(contains(host.traceLines(), "on_call_ended"));

  // What the core library had been told when the machine was let go.
  Lines traceAtRelease;
  journal.setObserver([&](const std::string& line) {
    if (line == "released" && traceAtRelease.empty()) traceAtRelease = host.traceLines();
  });
  login1.announce(true);
  ASSERT_TRUE(journal.waitFor("released"));
  EXPECT_TRUE(contains(traceAtRelease, "on_call_ended")) << "the recording still ran when the machine slept";
  EXPECT_TRUE(host.client().waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-ended"; }));

  login1.announce(false);
  EXPECT_TRUE(journal.waitFor("inhibit sleep delay plenum", 2)) << "a new inhibitor after waking";
  EXPECT_EQ(host.count("recording-started"), 1u) << "waking restarts nothing";
  host.shutdown();
  EXPECT_EQ(host.count("recording-ended"), 1u);
}

// Runs on a thread of its own in a new network namespace; the provider
// server and plenumhost, started from it, share the namespace. The uplink
// with the default route goes down while a bridge stays up.
void networkDropStopsTheRecording() {
  ASSERT_TRUE(qmtest::setLoopback(true));
  ASSERT_TRUE(qmtest::addBridge());
  ASSERT_TRUE(qmtest::addUplink());
  HostWithRecording host(std::map<std::string, std::string>{{"TEST_SPEED_MODIFIER", "0.05"}});
  ASSERT_TRUE(host.start());
  auto status = [&](const char* value) {
    return [value](const qmtest::PlenumEvent& e) {
      return e.type == "network-status" && e.payload.value("status", "") == value;
    };
  };
  // The uplink goes down; the bridge and the loopback link (over which
  // the host and the provider still talk) stay up.
  ASSERT_TRUE(qmtest::setUplink(false));
  EXPECT_TRUE(host.client().waitForEvent(status("disconnected")));
  EXPECT_TRUE(host.client().waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-ended"; }))
      << "the recording did not stop after the (shortened) two minutes";
  // With the reason disconnect the host hears of the end first; the core
  // library is told right after.
  EXPECT_TRUE(host.waitForTrace("on_call_ended"));

  ASSERT_TRUE(qmtest::setUplink(true));
  EXPECT_TRUE(host.client().waitForEvent(status("reconnected")));
  host.shutdown();
  EXPECT_EQ(host.count("recording-ended"), 1u);
}

TEST(PlenumHostSystemConditions, ANetworkDropIsReportedAndStopsTheRecording) {
  if (auto refused = qmtest::runInNewNetworkNamespace([] { networkDropStopsTheRecording(); })) {
    GTEST_SKIP() << "this machine gives no network namespace of our own (unshare: " << *refused
                 << "); run as root or with CAP_SYS_ADMIN";
  }
}

}  // namespace
}  // namespace plenum
