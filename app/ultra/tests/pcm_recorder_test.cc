#include "quill/ultra/pcm_recorder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/sim/audio_devices.h"
#include "platform/sim/sim_platform.h"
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

  PCMRecorder makeRecorder(std::chrono::seconds limit = std::chrono::minutes(15)) {
    return PCMRecorder(sim.platform.audioCapture, sim.platform.systemLog,
                       {.maxDuration = limit, .onLimitReached = [this] { ++limitsReached; }, .print = printed.printer()});
  }

  void deliver(const std::vector<float>& samples) { devices().deliver("mic", samples, std::nullopt); }

  platform::sim::SimPlatform sim = platform::sim::create();
  ultratest::Printed printed;
  int limitsReached = 0;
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

TEST_F(RecorderTest, ARecordingKeepsAtMostItsLimit) {
  addMicrophone(16000, 1);
  auto recorder = makeRecorder(std::chrono::seconds(1));
  ASSERT_TRUE(recorder.start().ok());
  deliver(std::vector<float>(10000, 0.1f));
  deliver(std::vector<float>(10000, 0.2f));
  deliver(std::vector<float>(10000, 0.3f));
  const auto samples = recorder.stopAndTakeSamples().value();
  ASSERT_EQ(samples.size(), 16000u);
  EXPECT_FLOAT_EQ(samples.back(), 0.2f);
  EXPECT_EQ(limitsReached, 1);
  EXPECT_EQ(printed.lines(),
            std::vector<std::string>{"⚠️ [Ultra] The recording reached its 1-second limit — later audio is not kept"});
}

TEST_F(RecorderTest, SamplesStayUntilTheirConversionSucceeds) {
  // A rate whose conversion would need more room than the converter allows.
  addMicrophone(1e-3, 1);
  auto recorder = makeRecorder(std::chrono::hours(24 * 365));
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
