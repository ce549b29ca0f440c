// The on-device recorder against a private PulseAudio daemon whose default
// microphone plays a 440 Hz tone at 48 kHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/native/pulse_audio_capture.h"
#include "quill/ultra/pcm_recorder.h"
#include "testing/pulse_audio_server.h"
#include "testing/tone_analysis.h"

namespace quill {
namespace {

using namespace std::chrono_literals;

TEST(PCMRecorderOnPulseAudio, RecordsTheDefaultMicrophoneAs16kHzMono) {
  qmtest::PulseAudioServer::Options options;
  options.sinks = {{"speakers", 48000, 2}};
  options.sineSources = {{"mic440", 440, 48000}};
  options.defaultSource = "mic440";
  qmtest::PulseAudioServer server(options);
  PCMRecorder recorder(std::make_shared<platform::native::PulseAudioCapture>(), nullptr);

  ASSERT_TRUE(recorder.start().ok());
  EXPECT_EQ(recorder.inputSampleRate(), 48000);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (recorder.level() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_GT(recorder.level(), 0.5f);
  std::this_thread::sleep_for(1s);  // a second of dictation
  const auto samples = recorder.stopAndTakeSamples();
  ASSERT_TRUE(samples.ok()) << samples.error().message;
  EXPECT_EQ(recorder.level(), 0.0f);
  ASSERT_GT(samples->size(), 16000u * 8 / 10);
  std::span<const float> tail(samples->data() + 1600, samples->size() - 1600);
  const auto frequency = qmtest::toneFrequency(tail, 16000);
  ASSERT_TRUE(frequency.has_value());
  EXPECT_NEAR(*frequency, 440.0, 2.0);
  // The tone keeps its level through the conversion (tests script speech on
  // it). The 99th percentile of the magnitudes is the amplitude within 0.1%,
  // and unlike the peak it ignores the few overshooting samples the
  // resampler makes where a loaded sound server skipped a stretch.
  std::vector<float> magnitudes(tail.size());
  std::transform(tail.begin(), tail.end(), magnitudes.begin(), [](float s) { return std::abs(s); });
  const auto rank = magnitudes.begin() + static_cast<std::ptrdiff_t>(magnitudes.size() * 99 / 100);
  std::nth_element(magnitudes.begin(), rank, magnitudes.end());
  EXPECT_NEAR(*rank, 0.5f, 0.005f);
}

}  // namespace
}  // namespace quill
