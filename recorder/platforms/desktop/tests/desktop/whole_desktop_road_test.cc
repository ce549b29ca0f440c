// The whole-desktop road end to end: the real plenumhost on the native
// platform, a private PulseAudio daemon (a null sink playing a 440 Hz tone,
// a 1000 Hz microphone), the stand-in core library and the loopback
// provider server. The recording's file holds both tones, the output's
// mute switch is followed, and the host hears "recording-ended" once,
// whether the core reports done before the shutdown hold gives up or not
// at all.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "testing/audio_file_samples.h"
#include "testing/kestrel_trace.h"
#include "testing/loopback_server.h"
#include "testing/plenum_client.h"
#include "testing/provider_server.h"
#include "testing/pulse_audio_server.h"
#include "testing/temp_dir.h"
#include "testing/tone_analysis.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kToken = "upload-token-77";

class WholeDesktopRoad : public ::testing::Test {
 protected:
  WholeDesktopRoad() {
    pulse_ = std::make_unique<qmtest::PulseAudioServer>(qmtest::PulseAudioServer::Options::speakersAndMicrophone());
    pulse_->playTone("speakers", 440);
    provider_.setUploadToken(kToken);
    provider_.setRecordingConfig({{"recording_id", "rec-1"}, {"audio_mixed_mp3", json::object()}});
    intake_.respond("POST", ".*", 202, "");
  }

  // Starts plenumhost with the core library's script and prepares and starts
  // a whole-desktop recording; returns its window id.
  std::string startRecording(const std::vector<json>& script) {
    core_ = std::make_unique<qmtest::StandInCore>(dir_.path(), script);
    const json settings = {{"telemetry.intakeUrl", intake_.url("/logs")}, {"telemetry.clientToken", "client"}};
    dir_.write("config/plenum/settings.json", settings.dump());
    auto environment = pulse_->clientEnvironment();
    environment.merge(core_->environment());
    environment.insert({{"XDG_RUNTIME_DIR", dir_.path().string()},
                        {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                        {"TMPDIR", dir_.path().string()},
                        {"TEST_MODE", "1"}, {"PLENUM_DESKTOP_SDK_DEV", "1"}});
    client_ = std::make_unique<qmtest::PlenumClient>(
        qmtest::PlenumClient::Options{PLENUMHOST_PATH, environment, dir_.path().string()});
    auto init = client_->init({{"api_url", provider_.baseUrl()}});
    EXPECT_TRUE(init && init->success);
    auto prepared = client_->request("prepareDesktopAudioRecording");
    EXPECT_TRUE(prepared && prepared->success && prepared->result.is_string());
    const std::string id = prepared ? prepared->result.get<std::string>() : "";
    auto started = client_->request(
        "startRecording", {{"config", json({{"windowId", id}, {"uploadToken", kToken}}).dump()}});
    EXPECT_TRUE(started && started->success) << (started ? started->result.dump() : "no answer");
    EXPECT_TRUE(client_->waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-started"; }));
    return id;
  }
  // Waits (real time, bounded) until the core library received `frames` audio buffers.
  bool waitForAudio(std::int64_t frames) {
    return qmtest::waitUntil(qmtest::kStepLimit, [&] { return core_->trace.mostCounted("on_audio_data") >= frames; }, 10ms);
  }
  bool logged(const std::string& text) const {
    for (const auto& request : intake_.requests()) {
      if (request.body.find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool waitForLog(const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
      if (logged(text)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::size_t recordingEnded() const {
    std::size_t n = 0;
    for (const auto& event : client_->events()) n += event.type == "recording-ended";
    return n;
  }
  void shutdown() {
    auto answer = client_->request("shutdown");
    EXPECT_TRUE(answer && answer->success);
    EXPECT_EQ(client_->waitForExit(), 0);
  }

  qmtest::TempDir dir_;
  std::unique_ptr<qmtest::PulseAudioServer> pulse_;
  qmtest::ProviderServer provider_;
  qmtest::LoopbackServer intake_;
  std::unique_ptr<qmtest::StandInCore> core_;
  std::unique_ptr<qmtest::PlenumClient> client_;
};

TEST_F(WholeDesktopRoad, RecordsTheComputersAudioAndTheMicrophoneAndEndsOnce) {
  const std::string id = startRecording({
      {{"do", "wait_for"}, {"call", "on_call_init"}},
      {{"do", "bot"}, {"op", "join_call"}},
      {{"do", "wait_for"}, {"call", "on_call_ended"}, {"timeout_ms", 0}},
      {{"do", "done"}},
  });
  ASSERT_TRUE(waitForAudio(400));  // two seconds of both streams
  // The output's silence is read from the sound server once a second.
  EXPECT_TRUE(waitForLog("System output volume is not 0"));
  pulse_->pactl({"set-sink-mute", "speakers", "1"});
  EXPECT_TRUE(waitForLog("System output volume transitioned to 0"));
  auto stopped = client_->request("stopRecording", {{"windowId", id}});
  ASSERT_TRUE(stopped && stopped->success);
  ASSERT_TRUE(client_->waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-ended"; }));
  ASSERT_TRUE(waitForLog("Releasing held recorder " + id + " after done"));
  EXPECT_TRUE(logged("Holding recorder " + id + " until done callback or timeout"));
  shutdown();
  EXPECT_EQ(recordingEnded(), 1u);

  const auto media = core_->trace.lastAfter("media-finished ");
  ASSERT_TRUE(media);
  auto samples = qmtest::decodeAudioFile(*media);
  ASSERT_TRUE(samples) << samples.error().message;
  ASSERT_GE(samples->size(), 48000u);
  // Some quarter second holds the monitor's tone and the microphone's, mixed,
  // and nothing else. (On a loaded machine one stream can reach the core late
  // enough for the core's mixer to drop a stretch of it, so not every quarter
  // second has both.)
  constexpr std::size_t kWindow = 12000;
  double bestSpeakers = 0, bestMicrophone = 0;
  bool mixed = false;
  for (std::size_t start = 0; start + kWindow <= samples->size(); start += kWindow / 2) {
    std::span<const float> window(samples->data() + start, kWindow);
    const double speakers = qmtest::toneLevel(window, 48000, 440);
    const double microphone = qmtest::toneLevel(window, 48000, 1000);
    const double absent = qmtest::toneLevel(window, 48000, 700);
    bestSpeakers = std::max(bestSpeakers, speakers);
    bestMicrophone = std::max(bestMicrophone, microphone);
    mixed = mixed || (speakers > 0.02 && microphone > 0.02 && absent < std::min(speakers, microphone) / 10);
  }
  EXPECT_TRUE(mixed) << "best levels: 440 Hz " << bestSpeakers << ", 1000 Hz " << bestMicrophone;
}

TEST_F(WholeDesktopRoad, ACoreThatNeverReportsDoneGetsOneRecordingEndedFromTheHold) {
  const std::string id = startRecording({
      {{"do", "wait_for"}, {"call", "on_call_init"}},
      {{"do", "bot"}, {"op", "join_call"}},
      {{"do", "wait_for"}, {"call", "on_call_ended"}, {"timeout_ms", 0}},
      {{"do", "wait_for"}, {"call", "never"}, {"timeout_ms", 0}},
  });
  auto stopped = client_->request("stopRecording", {{"windowId", id}});
  ASSERT_TRUE(stopped && stopped->success);
  // One second later, in test mode, the hold gives up.
  ASSERT_TRUE(client_->waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-ended"; }));
  ASSERT_TRUE(waitForLog("Emitting recording-ended for " + id + " due to shutdown hold timeout"));
  shutdown();
  EXPECT_EQ(recordingEnded(), 1u);
}

}  // namespace
}  // namespace plenum
