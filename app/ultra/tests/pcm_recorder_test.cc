#include "quill/ultra/pcm_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/http_client.h"
#include "base/manual_scheduler.h"
#include "hearken/model_hub.h"
#include "platform/sim/audio_devices.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/test_model_runtime.h"
#include "quill/ultra/local_transcription_service.h"
#include "testing/temp_dir.h"
#include "ultra_test_support.h"

namespace quill {
namespace {

class RecorderTest : public ::testing::Test {
 protected:
  platform::sim::AudioDevices& devices() { return sim.desktop->audioDevices(); }

  void addMicrophone(double rate, std::uint32_t channels) {
    devices().addSource({1, "mic", "Microphone", rate, channels, false});
    devices().setDefaultInput("mic");
  }

  PCMRecorder makeRecorder() {
    return PCMRecorder(sim.platform.audioCapture, sim.platform.systemLog, {.print = printed.printer()});
  }

  void deliver(const std::vector<float>& samples) { devices().deliver("mic", samples, std::nullopt); }

  platform::sim::SimPlatform sim = platform::sim::create();
  ultratest::Printed printed;
  // The recorder's samples go to the scripted speech model of `dir`.
  qmtest::TempDir dir;
  std::shared_ptr<base::HttpClient> http = std::make_shared<base::HttpClient>();
  std::unique_ptr<LocalTranscriptionService> transcription = std::make_unique<LocalTranscriptionService>(
      LocalTranscriptionService::Services{
          dir / "Models",
          std::make_shared<hearken::ModelHub>(hearken::HubServices(
              http, std::make_shared<base::ManualScheduler>(), nullptr,
              std::make_shared<platform::sim::TestModelRuntime>(), hearken::fixedEnvironment({}))),
          {.temporaryDirectory = dir.path()}});
};

TEST_F(RecorderTest, WithoutAMicrophoneNothingStarts) {
  auto recorder = makeRecorder();
  auto started = recorder.start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().code, PCMRecorder::kNoInputDevice);
  EXPECT_EQ(started.error().message, "No microphone is available.");
  EXPECT_FALSE(recorder.isRunning());
  EXPECT_TRUE(recorder.stopAndTakeSamples().value().empty());
}

TEST_F(RecorderTest, MixesDownMetersAndHandsOver16kHzSamplesAsTheyCame) {
  addMicrophone(16000, 2);
  auto recorder = makeRecorder();
  ASSERT_TRUE(recorder.start().ok());
  ASSERT_EQ(devices().streams().size(), 1u);
  EXPECT_EQ(devices().streams()[0].request.framesPerBlock, 4096u);
  deliver({0.5f, -0.5f, 0.5f, -0.5f});  // opposite channels cancel out
  EXPECT_FLOAT_EQ(recorder.level(), 0.0f);
  deliver({0.2f, 0.2f, -0.2f, -0.2f});  // RMS 0.2
  EXPECT_FLOAT_EQ(recorder.level(), 0.6f);
  deliver({0.5f, 0.5f, 0.5f, 0.5f});    // RMS 0.5: the level stops at 1
  EXPECT_FLOAT_EQ(recorder.level(), 1.0f);
  ASSERT_TRUE(recorder.start().ok());    // running: nothing changes
  const auto samples = recorder.stopAndTakeSamples();
  ASSERT_TRUE(samples.ok());
  EXPECT_EQ(samples.value(), (std::vector<float>{0, 0, 0.2f, -0.2f, 0.5f, 0.5f}));
  EXPECT_FLOAT_EQ(recorder.level(), 0.0f);
  EXPECT_FALSE(recorder.isRunning());
  EXPECT_TRUE(recorder.stopAndTakeSamples().value().empty());
}

TEST_F(RecorderTest, ConvertsOtherRatesTo16kHz) {
  addMicrophone(48000, 1);
  auto recorder = makeRecorder();
  ASSERT_TRUE(recorder.start().ok());
  std::vector<float> tone(48000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.25f * std::sin(2 * M_PI * 440 * double(i) / 48000);
  deliver(tone);
  const auto samples = recorder.stopAndTakeSamples();
  ASSERT_TRUE(samples.ok());
  EXPECT_NEAR(static_cast<double>(samples.value().size()), 16000, 2);
}

TEST_F(RecorderTest, CancelDiscardsAndANewRecordingStartsEmpty) {
  addMicrophone(16000, 1);
  auto recorder = makeRecorder();
  ASSERT_TRUE(recorder.start().ok());
  deliver({0.1f, 0.1f});
  recorder.cancel();
  EXPECT_FALSE(recorder.isRunning());
  ASSERT_TRUE(recorder.start().ok());
  deliver({0.3f});
  recorder.stop();  // stopped: the samples stay, but only a running recorder hands them over
  EXPECT_TRUE(recorder.stopAndTakeSamples().value().empty());
  ASSERT_TRUE(recorder.start().ok());
  deliver({0.4f});
  EXPECT_EQ(recorder.stopAndTakeSamples().value(), (std::vector<float>{0.4f}));
}

// Sixteen minutes of the simulated microphone, delivered at once, and the
// words at its very end reach the transcript.
TEST_F(RecorderTest, ALongRecordingKeepsEverySampleUpToItsLastWords) {
  ultratest::installScriptedSpeech(dir / "Models");
  addMicrophone(16000, 1);
  auto recorder = makeRecorder();
  ASSERT_TRUE(recorder.start().ok());
  const std::vector<float> silence(4096, 0.0f);
  const std::size_t silentBlocks = 16 * 60 * 16000 / silence.size();
  for (std::size_t i = 0; i < silentBlocks; ++i) deliver(silence);
  const std::vector<float> words = ultratest::spoken({8, 9});  // "hello world"
  deliver(words);

  auto samples = recorder.stopAndTakeSamples();
  ASSERT_TRUE(samples.ok()) << samples.error().message;
  EXPECT_EQ(samples->size(), silentBlocks * silence.size() + words.size());
  ASSERT_GE(samples->size(), words.size());
  EXPECT_TRUE(std::equal(words.begin(), words.end(), samples->end() - static_cast<std::ptrdiff_t>(words.size())));
  EXPECT_TRUE(printed.lines().empty());
  const auto transcript = transcription->transcribe(std::move(samples.value()));
  ASSERT_TRUE(transcript.ok()) << transcript.error().description;
  EXPECT_EQ(transcript.value(), "hello world");
}

TEST_F(RecorderTest, SamplesStayUntilTheirConversionSucceeds) {
  // A rate whose conversion would need more room than the converter allows.
  addMicrophone(1e-3, 1);
  auto recorder = makeRecorder();
  ASSERT_TRUE(recorder.start().ok());
  deliver(std::vector<float>(1000, 0.1f));
  auto first = recorder.stopAndTakeSamples();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().code, "ultra.conversion");
  // Still there for another attempt, until a new recording or a cancel.
  EXPECT_FALSE(recorder.stopAndTakeSamples().ok());
  recorder.cancel();
  EXPECT_TRUE(recorder.stopAndTakeSamples().value().empty());
}

}  // namespace
}  // namespace quill
