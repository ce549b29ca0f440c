// Both roads for the computer's audio against a private PulseAudio daemon:
// the monitor of a 44.1 kHz stereo null sink, while a tone plays into it,
// arrives as 48 kHz mono with the tone intact.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/native/pulse_audio_capture.h"
#include "plenum/capture/audio_pcm_buffer_pool.h"
#include "plenum/capture/system_audio_capturer.h"
#include "plenum/capture/system_audio_tap_capturer.h"
#include "testing/pulse_audio_server.h"
#include "testing/tone_analysis.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

class ToneCollector final : public SystemAudioCapturerDelegate {
 public:
  void handleSpeakerAudioBuffer(AudioPCMBufferLeasePtr lease, std::int64_t timestampNs, std::int64_t) override {
    const AudioPCMBuffer& buffer = lease->buffer();
    std::lock_guard lock(mutex_);
    if (buffer.format().sampleRate != 48000 || buffer.format().channelCount != 1) wrongFormat_ = true;
    if (timestampNs <= lastTimestamp_) timestampsOutOfOrder_ = true;
    lastTimestamp_ = timestampNs;
    const float* samples = buffer.floatChannelData(0);
    samples_.insert(samples_.end(), samples, samples + buffer.frameLength());
    changed_.notify_all();
  }
  // Half a second of audio, after the first tenth.
  std::vector<float> waitForHalfASecond() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, qmtest::kStepLimit, [&] { return samples_.size() >= 28800; })) return {};
    return std::vector<float>(samples_.begin() + 4800, samples_.begin() + 28800);
  }
  bool wellFormed() {
    std::lock_guard lock(mutex_);
    return !wrongFormat_ && !timestampsOutOfOrder_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<float> samples_;
  std::int64_t lastTimestamp_ = 0;
  bool wrongFormat_ = false;
  bool timestampsOutOfOrder_ = false;
};

class SystemAudioCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    qmtest::PulseAudioServer::Options options;
    options.sinks = {{"speakers", 44100, 2}};
    server = std::make_unique<qmtest::PulseAudioServer>(options);
    server->playTone("speakers", 1000);
    environment.logContext = std::make_shared<LogContext>(nullptr, nullptr);
    environment.audio = std::make_shared<platform::native::PulseAudioCapture>();
    environment.bufferPool = AudioPCMBufferPool::create(environment.logger("AudioPCMBufferPool"));
  }

  void expectTone(ToneCollector& collector) {
    auto samples = collector.waitForHalfASecond();
    ASSERT_FALSE(samples.empty()) << "no audio arrived";
    auto frequency = qmtest::toneFrequency(samples, 48000);
    ASSERT_TRUE(frequency.has_value());
    EXPECT_NEAR(*frequency, 1000, 2);
    EXPECT_GT(qmtest::rms(samples), 0.05);
    EXPECT_TRUE(collector.wellFormed());
  }

  std::unique_ptr<qmtest::PulseAudioServer> server;
  CaptureEnvironment environment;
};

TEST_F(SystemAudioCapture, TheLoopbackCapturerHearsWhatTheOutputPlays) {
  auto collector = std::make_shared<ToneCollector>();
  SystemAudioCapturer capturer(environment, collector, "meeting");
  capturer.start();
  expectTone(*collector);
  capturer.end();
}

TEST_F(SystemAudioCapture, TheTapCapturerHearsItTooThroughItsOwnConverter) {
  auto collector = std::make_shared<ToneCollector>();
  SystemAudioTapCapturer capturer(environment, collector);
  capturer.start();
  expectTone(*collector);
  capturer.end();
}

}  // namespace
}  // namespace plenum
