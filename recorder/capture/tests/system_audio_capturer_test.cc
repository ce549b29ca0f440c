// The two roads for the computer's audio on the simulated sound server, in
// virtual time: the loopback capturer with its restarts and life-cycle
// version, and the tap capturer with its start-up, conversion and teardown.
#include <gtest/gtest.h>

#include <cmath>

#include "capture_test_support.h"
#include "plenum/capture/system_audio_capturer.h"
#include "plenum/capture/system_audio_tap_capturer.h"
#include "testing/tone_analysis.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

struct SpeakerBuffer {
  double rate;
  std::uint32_t channels;
  std::vector<float> samples;
  std::int64_t timestampNs;
  std::int64_t durationNs;
};

class SpeakerDelegate final : public SystemAudioCapturerDelegate {
 public:
  void handleSpeakerAudioBuffer(AudioPCMBufferLeasePtr lease, std::int64_t timestampNs,
                                std::int64_t durationNs) override {
    const AudioPCMBuffer& buffer = lease->buffer();
    const float* samples = buffer.floatChannelData(0);
    buffers.push_back({buffer.format().sampleRate, buffer.format().channelCount,
                       std::vector<float>(samples, samples + buffer.frameLength()), timestampNs, durationNs});
    lease->release();
  }
  std::vector<float> allSamples() const {
    std::vector<float> all;
    for (const auto& buffer : buffers) all.insert(all.end(), buffer.samples.begin(), buffer.samples.end());
    return all;
  }
  std::vector<SpeakerBuffer> buffers;
};

std::vector<float> sine(double frequency, double rate, std::size_t frames, std::size_t offset = 0) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    samples[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * frequency * static_cast<double>(i + offset) / rate));
  }
  return samples;
}

class SystemAudioTest : public ::testing::Test {
 protected:
  void useOutput(double rate) {
    auto& audio = scene.desktop().audioDevices();
    audio.addSource({3, "speakers.monitor", "Monitor of Speakers", rate, 2, true});
    audio.setDefaultOutput("speakers.monitor");
  }
  std::size_t streamsOpened() { return scene.desktop().audioDevices().streams().size(); }
  int running() { return scene.desktop().audioDevices().runningStreams("speakers.monitor"); }

  test::CaptureScene scene;
  CaptureEnvironment environment = scene.environment();
  std::shared_ptr<SpeakerDelegate> delegate = std::make_shared<SpeakerDelegate>();
};

constexpr char kSystemAudioActor[] = "SystemAudioCapturerActor";

TEST_F(SystemAudioTest, LoopbackDeliversPooledMonoBuffersInOrderUntilEnd) {
  useOutput(48000);
  SystemAudioCapturer capturer(environment, delegate, "meeting-1");
  capturer.start();
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(running(), 1);
  auto requested = scene.desktop().audioDevices().streams().front().request;
  EXPECT_EQ(requested.sampleRate, 48000);
  EXPECT_EQ(requested.channels, 1u);
  for (int i = 0; i < 3; ++i) {
    scene.desktop().audioDevices().deliver("speakers.monitor", std::vector<float>(480, 0.1f * (i + 1)),
                                           1'000'000'000 + i * 10'000'000);
  }
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(delegate->buffers.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(delegate->buffers[i].rate, 48000);
    EXPECT_EQ(delegate->buffers[i].timestampNs, 1'000'000'000 + i * 10'000'000);
    EXPECT_EQ(delegate->buffers[i].durationNs, 10'000'000);
    EXPECT_FLOAT_EQ(delegate->buffers[i].samples[0], 0.1f * (i + 1));
  }

  // A buffer already on its way when end() comes is not delivered.
  scene.desktop().audioDevices().deliver("speakers.monitor", std::vector<float>(480, 0.5f), 2'000'000'000);
  capturer.end();
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(delegate->buffers.size(), 3u);
  EXPECT_EQ(running(), 0);
  EXPECT_EQ(scene.lines(kSystemAudioActor).front(), "I Starting loopback audio stream for system audio capture ...");
  EXPECT_TRUE(scene.logged(kSystemAudioActor, "I Stopping recorder for system audio capture"));
  EXPECT_TRUE(scene.logged(kSystemAudioActor, "I Starting audio capture using device: loopback (pulse), source: "
                                   "speakers.monitor, sample rate: 48000"));
}

// A queue that falls behind: the buffers the hand-off cannot hold are
// dropped, and the log says so.
TEST_F(SystemAudioTest, LoopbackBuffersBeyondTheHandOffBoundAreDroppedWithALine) {
  useOutput(48000);
  SystemAudioCapturer capturer(environment, delegate, "meeting-1");
  capturer.start();
  scene.scheduler.runUntilIdle();
  for (std::size_t i = 0; i < test::kOverfullDeliveries; ++i) {
    scene.desktop().audioDevices().deliver("speakers.monitor", std::vector<float>(480, 0.1f),
                                           static_cast<std::int64_t>(i));
  }
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(delegate->buffers.size(), 256u);
  EXPECT_EQ(test::dropLines(scene.lines(kSystemAudioActor)), test::expectedDropLines("LoopbackAudioStream"));
  capturer.end();
}

TEST_F(SystemAudioTest, LoopbackRestartsFiveTimesPerStartResettingTheCaptureServiceBeforeTheLastThree) {
  useOutput(48000);
  SystemAudioCapturer capturer(environment, delegate, "meeting-1");
  capturer.start();
  scene.scheduler.runUntilIdle();
  for (int stop = 1; stop <= 6; ++stop) {
    scene.desktop().audioDevices().endStreams("speakers.monitor", base::Error{"audio.streamEnded", "gone"});
    scene.scheduler.runUntilIdle();
    EXPECT_EQ(running(), 0);
    scene.scheduler.advance(2s);
    EXPECT_EQ(running(), stop <= 5 ? 1 : 0) << stop;
  }
  EXPECT_EQ(streamsOpened(), 6u);
  EXPECT_EQ(scene.captureServiceResets, 3);
  EXPECT_EQ(scene.count(kSystemAudioActor, "E Loopback stream stopped with error: gone"), 6u);
  for (int left = 5; left >= 1; --left) {
    EXPECT_TRUE(scene.logged(kSystemAudioActor, "E Loopback audio stream stopped -- Attempting to restart capture. " +
                                         std::to_string(left) + " attempts left."));
  }
  EXPECT_TRUE(scene.logged(kSystemAudioActor, "E Loopback audio stream stopped -- Not attempting to restart capture."));

  // The spent stream stays until end(); the next start refills the budget.
  capturer.end();
  capturer.start();
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(running(), 1);
  scene.desktop().audioDevices().endStreams("speakers.monitor", base::Error{"audio.streamEnded", "gone"});
  scene.scheduler.runUntilIdle();
  scene.scheduler.advance(2s);
  EXPECT_EQ(running(), 1);
  capturer.end();
}

TEST_F(SystemAudioTest, ARestartScheduledBeforeEndOrANewStartNeverAddsAStream) {
  useOutput(48000);
  SystemAudioCapturer capturer(environment, delegate, "meeting-1");
  capturer.start();
  scene.scheduler.runUntilIdle();
  scene.desktop().audioDevices().endStreams("speakers.monitor", base::Error{"audio.streamEnded", "gone"});
  scene.scheduler.runUntilIdle();
  capturer.end();
  scene.scheduler.advance(2s);
  EXPECT_EQ(running(), 0);
  EXPECT_EQ(streamsOpened(), 1u);
  EXPECT_TRUE(scene.logged(kSystemAudioActor, "I Skipping restart because lifecycle changed during restart delay."));

  // Stop, end and start again within the delay: the new start has its own
  // stream, the old restart gives up.
  capturer.start();
  scene.scheduler.runUntilIdle();
  scene.desktop().audioDevices().endStreams("speakers.monitor", base::Error{"audio.streamEnded", "gone"});
  scene.scheduler.runUntilIdle();
  capturer.end();
  capturer.start();
  scene.scheduler.runUntilIdle();
  scene.scheduler.advance(2s);
  EXPECT_EQ(running(), 1);
  EXPECT_EQ(streamsOpened(), 3u);
  EXPECT_EQ(scene.count(kSystemAudioActor, "I Skipping restart because lifecycle changed during restart delay."), 2u);

  // A second start while running only says so.
  capturer.start();
  scene.scheduler.runUntilIdle();
  EXPECT_TRUE(scene.logged(kSystemAudioActor, "I startCapture() called but audio stream is already active or stopping."));
  EXPECT_EQ(streamsOpened(), 3u);
  capturer.end();
}

TEST_F(SystemAudioTest, LoopbackStartFailuresAreLoggedAndNotRetried) {
  SystemAudioCapturer noOutput(environment, delegate, "meeting-1");
  noOutput.start();
  scene.scheduler.advance(10s);
  EXPECT_TRUE(scene.logged(kSystemAudioActor, "E Failed to start media capture: Could not find the default output for "
                                   "loopback audio capture"));
  EXPECT_EQ(streamsOpened(), 0u);

  useOutput(48000);
  scene.desktop().setFailure("audioCapture.start", base::Error{"audio.streamFailed", "refused"});
  SystemAudioCapturer refused(environment, delegate, "meeting-1");
  refused.start();
  scene.scheduler.advance(10s);
  EXPECT_TRUE(scene.logged(kSystemAudioActor, "E Failed to start media capture: refused"));
  EXPECT_EQ(streamsOpened(), 1u);
  refused.end();
  noOutput.end();
}

constexpr char kTap[] = "SystemAudioTapCapturer";

TEST_F(SystemAudioTest, TapConvertsTheOutputTo48kMonoWithCaptureTimes) {
  useOutput(44100);
  SystemAudioTapCapturer capturer(environment, delegate);
  capturer.start();
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(running(), 1);
  auto request = scene.desktop().audioDevices().streams().front().request;
  EXPECT_EQ(request.channels, 1u);  // the server mixes down
  EXPECT_TRUE(scene.logged(kTap, "I Record stream started successfully"));

  // Half a second of a 1 kHz tone at 44.1 kHz, in 10 ms blocks.
  for (int block = 0; block < 50; ++block) {
    scene.desktop().audioDevices().deliver("speakers.monitor", sine(1000, 44100, 441, block * 441),
                                           3'000'000'000 + block * 10'000'000);
  }
  ASSERT_FALSE(delegate->buffers.empty());
  std::uint64_t frames = 0;
  for (std::size_t i = 0; i < delegate->buffers.size(); ++i) {
    const auto& buffer = delegate->buffers[i];
    EXPECT_EQ(buffer.rate, 48000);
    EXPECT_EQ(buffer.channels, 1u);
    EXPECT_EQ(buffer.durationNs, static_cast<std::int64_t>(buffer.samples.size()) * 1'000'000'000 / 48000);
    EXPECT_EQ(buffer.timestampNs, 3'000'000'000 + static_cast<std::int64_t>(i) * 10'000'000);
    frames += buffer.samples.size();
  }
  // All of it but the converter's filter delay (about 20 ms).
  EXPECT_NEAR(static_cast<double>(frames), 24000, 1000);
  auto all = delegate->allSamples();
  std::span<const float> settled(all.data() + 2000, all.size() - 2000);
  auto frequency = qmtest::toneFrequency(settled, 48000);
  ASSERT_TRUE(frequency.has_value());
  EXPECT_NEAR(*frequency, 1000, 2);

  capturer.end();
  EXPECT_EQ(running(), 0);
  EXPECT_TRUE(scene.logged(kTap, "I Record stream stopped successfully"));
}

TEST_F(SystemAudioTest, TapAt48kPassesBlocksThroughAndUsesTheReceiptTimeWhenCaptureTimeIsMissing) {
  useOutput(48000);
  SystemAudioTapCapturer capturer(environment, delegate);
  capturer.start();
  scene.scheduler.runUntilIdle();
  scene.desktop().audioDevices().deliver("speakers.monitor", std::vector<float>(512, 0.25f), 7);
  scene.scheduler.advance(3s);
  scene.desktop().audioDevices().deliver("speakers.monitor", std::vector<float>(512, 0.25f), std::nullopt);
  ASSERT_EQ(delegate->buffers.size(), 2u);
  EXPECT_EQ(delegate->buffers[0].samples.size(), 512u);
  EXPECT_EQ(delegate->buffers[0].durationNs, 10'666'666);
  EXPECT_EQ(delegate->buffers[0].timestampNs, 7);
  EXPECT_EQ(delegate->buffers[1].timestampNs, 3'000'000'000);
  EXPECT_TRUE(scene.logged(kTap, "W No capture time for a system audio buffer, using its receipt time; "
                                 "occurrence=1"));
  capturer.end();
}

TEST_F(SystemAudioTest, TapStartsOnceStopsAStartUpThatEndOvertookAndCleansUpAFailedOne) {
  useOutput(48000);
  {
    SystemAudioTapCapturer capturer(environment, delegate);
    capturer.end();  // before start: nothing to destroy
    EXPECT_EQ(scene.lines(kTap), (std::vector<std::string>{"I Stopping recorder for system audio tap capture"}));
  }
  {
    SystemAudioTapCapturer capturer(environment, delegate);
    capturer.start();
    capturer.start();
    capturer.end();  // before the start-up job ran
    scene.scheduler.runUntilIdle();
    EXPECT_TRUE(scene.logged(kTap, "E SystemAudioTapCapturer.start() called more than once"));
    EXPECT_TRUE(scene.logged(kTap, "I Skipping remaining startup because capture ended after tap creation"));
    EXPECT_TRUE(scene.logged(kTap, "D Releasing output tap while cleaning up aborted startup"));
    EXPECT_EQ(streamsOpened(), 0u);
  }
  {
    scene.desktop().setFailure("audioCapture.open", base::Error{"audio.streamFailed", "busy"});
    SystemAudioTapCapturer capturer(environment, delegate);
    capturer.start();
    scene.scheduler.runUntilIdle();
    EXPECT_TRUE(scene.logged(kTap, "E Failed to start system audio tap capture: Record stream creation failed "
                                   "with error: busy"));
    EXPECT_EQ(scene.count(kTap, "D Releasing output tap while cleaning up aborted startup"), 2u);
    capturer.end();
  }
}

}  // namespace
}  // namespace plenum
