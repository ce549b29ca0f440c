// The microphone recorder against a private PulseAudio daemon: the source a
// test program records from is captured at 48 kHz mono with its tone intact,
// mute gives silence, and a move of the program's record stream to another
// source is followed.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/native/pulse_audio_capture.h"
#include "plenum/capture/audio_pcm_buffer_pool.h"
#include "plenum/capture/mic_device_recorder.h"
#include "testing/pulse_audio_server.h"
#include "testing/tone_analysis.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

class ToneDelegate final : public MicDeviceDelegate {
 public:
  void handleDeviceAudioBuffer(AudioPCMBufferLeasePtr lease, MicDeviceRecorder&, std::int64_t timestampNs,
                               std::int64_t) override {
    const AudioPCMBuffer& buffer = lease->buffer();
    std::lock_guard lock(mutex_);
    rates_.push_back(buffer.format().sampleRate);
    const float* samples = buffer.floatChannelData(0);
    samples_.insert(samples_.end(), samples, samples + buffer.frameLength());
    timestamps_.push_back(timestampNs);
    changed_.notify_all();
  }

  // The next `seconds` of audio, once it has arrived.
  std::vector<float> next(double seconds) {
    std::unique_lock lock(mutex_);
    const std::size_t from = samples_.size();
    const auto wanted = static_cast<std::size_t>(seconds * 48000);
    if (!changed_.wait_for(lock, qmtest::kStepLimit, [&] { return samples_.size() >= from + wanted; })) return {};
    return std::vector<float>(samples_.begin() + static_cast<std::ptrdiff_t>(from),
                              samples_.begin() + static_cast<std::ptrdiff_t>(from + wanted));
  }
  // Waits until a tone of `frequency` is heard (after a device change).
  bool hears(double frequency) {
    for (int attempt = 0; attempt < 40; ++attempt) {
      auto tone = qmtest::toneFrequency(next(0.1), 48000);
      if (tone && std::abs(*tone - frequency) < 3) return true;
    }
    return false;
  }
  std::vector<double> rates() {
    std::lock_guard lock(mutex_);
    return rates_;
  }
  std::vector<std::int64_t> timestamps() {
    std::lock_guard lock(mutex_);
    return timestamps_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<float> samples_;
  std::vector<double> rates_;
  std::vector<std::int64_t> timestamps_;
};

TEST(MicCapture, CapturesTheProgramsMicrophoneAt48kMonoFollowsItAndMutes) {
  qmtest::PulseAudioServer::Options options;
  options.sineSources = {{"builtin", 300, 48000}, {"headset", 440, 44100}, {"usb", 880, 48000}};
  options.defaultSource = "builtin";
  qmtest::PulseAudioServer server(options);
  auto meeting = server.startRecordingProgram("headset");

  CaptureEnvironment environment;
  environment.logContext = std::make_shared<LogContext>(nullptr, nullptr);
  environment.audio = std::make_shared<platform::native::PulseAudioCapture>();
  environment.bufferPool = AudioPCMBufferPool::create(environment.logger("AudioPCMBufferPool"));
  auto delegate = std::make_shared<ToneDelegate>();
  auto recorder = MicDeviceRecorder::create(environment, delegate, "meeting", meeting->pid());

  // The 44.1 kHz headset, resampled by the recorder: 440 Hz at 48 kHz.
  ASSERT_TRUE(delegate->next(0.2).size() > 0);
  auto tone = qmtest::toneFrequency(delegate->next(0.5), 48000);
  ASSERT_TRUE(tone.has_value());
  EXPECT_NEAR(*tone, 440.0, 2.0);
  for (double rate : delegate->rates()) ASSERT_EQ(rate, 48000);
  auto times = delegate->timestamps();
  for (std::size_t i = 1; i < times.size(); ++i) ASSERT_GT(times[i], times[i - 1]);

  recorder->setEnabled(false);
  delegate->next(0.1);  // buffers already on their way
  EXPECT_EQ(qmtest::rms(delegate->next(0.3)), 0.0);
  recorder->setEnabled(true);
  delegate->next(0.1);
  EXPECT_GT(qmtest::rms(delegate->next(0.3)), 0.1);

  // The user switches the meeting's microphone: the recorder follows.
  meeting->moveTo("usb");
  EXPECT_TRUE(delegate->hears(880));

  // The meeting stops recording: the default input, within a poll or two.
  meeting.reset();
  EXPECT_TRUE(delegate->hears(300));
  recorder->stop();
}

}  // namespace
}  // namespace plenum
