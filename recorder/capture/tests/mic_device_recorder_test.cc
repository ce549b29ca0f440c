// The microphone recorder on the simulated sound server, in virtual time:
// which device it records, how it follows the meeting application across
// devices, resampling, gain, mute, timestamps, bounded buffering and
// failures.
#include "plenum/capture/mic_device_recorder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "capture_test_support.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

struct Delivery {
  std::uint32_t frames;
  std::int64_t timestampNs;
  std::int64_t durationNs;
  std::vector<float> samples;
};

class CollectingDelegate final : public MicDeviceDelegate {
 public:
  void handleDeviceAudioBuffer(AudioPCMBufferLeasePtr lease, MicDeviceRecorder&, std::int64_t timestampNs,
                               std::int64_t durationNs) override {
    const AudioPCMBuffer& buffer = lease->buffer();
    const float* samples = buffer.floatChannelData(0);
    deliveries.push_back({buffer.frameLength(), timestampNs, durationNs,
                          std::vector<float>(samples, samples + buffer.frameLength())});
    lease->release();
  }
  std::vector<Delivery> deliveries;
};

constexpr char kStream[] = "MicAudioStream";
constexpr char kRecorder[] = "MicDeviceRecorder";
constexpr int kMeetingPid = 500;
constexpr int kMeetingHelperPid = 501;

class MicDeviceRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& audio = scene.desktop().audioDevices();
    audio.addSource({1, "builtin", "Built-in Microphone", 48000, 1, false});
    audio.addSource({2, "usb", "USB Headset", 44100, 1, false});
    audio.addSource({3, "speakers.monitor", "Monitor of Speakers", 48000, 2, true});
    audio.setDefaultInput("builtin");
    auto& processes = scene.desktop().processes();
    processes.launch({kMeetingPid, 1, "meeting", "meeting", "/opt/meeting/meeting", std::nullopt});
    // The meeting application records from a helper process of its own.
    processes.launch({kMeetingHelperPid, kMeetingPid, "meeting", "meeting", "/opt/meeting/meeting", std::nullopt});
  }

  std::shared_ptr<MicDeviceRecorder> makeRecorder(std::optional<int> pid = kMeetingPid,
                                                  std::optional<float> gain = std::nullopt) {
    return MicDeviceRecorder::create(environment, delegate, "meeting-1", pid, gain);
  }

  void recordsOn(std::uint32_t sourceId, int pid = kMeetingHelperPid, bool active = true) {
    scene.desktop().audioDevices().setRecordingClients({{10, pid, sourceId, "Meeting", active}});
  }

  std::vector<std::string> openedSources() {
    std::vector<std::string> sources;
    for (const auto& stream : scene.desktop().audioDevices().streams()) sources.push_back(stream.request.source);
    return sources;
  }

  test::CaptureScene scene;
  CaptureEnvironment environment = scene.environment();
  std::shared_ptr<CollectingDelegate> delegate = std::make_shared<CollectingDelegate>();
};

TEST_F(MicDeviceRecorderTest, RecordsTheApplicationsDeviceAndFollowsItToAnother) {
  recordsOn(2);
  auto recorder = makeRecorder();
  EXPECT_EQ(openedSources(), (std::vector<std::string>{"usb"}));
  EXPECT_TRUE(scene.logged(kStream, "I Selected microphone input device from process pid=500: USB Headset (2), "
                                    "sample rate: 44100"));
  EXPECT_TRUE(scene.logged(kStream, "I Starting audio capture using device: USB Headset, sample rate: 44100"));

  // 10 ms at 44.1 kHz arrive as 10 ms at 48 kHz, stamped with their capture time.
  scene.desktop().audioDevices().deliver("usb", std::vector<float>(441, 0.1f), 5'000'000'000);
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(delegate->deliveries.size(), 1u);
  EXPECT_EQ(delegate->deliveries[0].frames, 480u);
  EXPECT_EQ(delegate->deliveries[0].timestampNs, 5'000'000'000);
  EXPECT_EQ(delegate->deliveries[0].durationNs, 10'000'000);

  // The application moves to the built-in microphone: the next poll follows.
  recordsOn(1);
  scene.scheduler.advance(1s);
  EXPECT_TRUE(scene.logged(kStream, "I Input device changed from 2 to 1; restarting audio capture"));
  EXPECT_EQ(openedSources(), (std::vector<std::string>{"usb", "builtin"}));
  EXPECT_EQ(scene.desktop().audioDevices().runningStreams("usb"), 0);
  EXPECT_EQ(scene.desktop().audioDevices().runningStreams("builtin"), 1);
  scene.desktop().audioDevices().deliver("builtin", std::vector<float>(480, 0.2f), 5'010'000'000);
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(delegate->deliveries.size(), 2u);
  EXPECT_EQ(delegate->deliveries[1].frames, 480u);  // 48 kHz: not converted
  EXPECT_FLOAT_EQ(delegate->deliveries[1].samples[0], 0.2f);

  // It stops recording; the default is the same device: only the selection
  // is noted again, capture is not restarted.
  recordsOn(1, kMeetingHelperPid, false);
  scene.scheduler.advance(1s);
  EXPECT_TRUE(scene.logged(kStream, "I Selected microphone input device from default input device: "
                                    "Built-in Microphone (1), sample rate: 48000"));
  EXPECT_EQ(openedSources().size(), 2u);
  EXPECT_EQ(recorder->audioStream().lastInputDeviceSelection(),
            (InputDeviceSelection{1, InputDeviceSelectionSourceKind::defaultDevice, 0}));

  recorder->stop();
  recorder->stop();
  EXPECT_EQ(scene.desktop().audioDevices().runningStreams("builtin"), 0);
  EXPECT_EQ(scene.count(kStream, "I Stopping audio capture using device: Built-in Microphone"), 1u);
  scene.desktop().audioDevices().deliver("builtin", std::vector<float>(480, 0.2f), 5'020'000'000);
  scene.scheduler.advance(5s);
  EXPECT_EQ(delegate->deliveries.size(), 2u);
  EXPECT_EQ(openedSources().size(), 2u);  // no poll after stop
}

TEST_F(MicDeviceRecorderTest, UsesTheDefaultInputWithoutATargetAndIgnoresOtherProgramsAndMonitors) {
  // Another program on the USB headset, and the meeting on a monitor only.
  scene.desktop().audioDevices().setRecordingClients(
      {{10, 900, 2, "Other", true}, {11, kMeetingHelperPid, 3, "Meeting", true}});
  auto targeted = makeRecorder();
  auto whole = makeRecorder(std::nullopt);
  EXPECT_EQ(openedSources(), (std::vector<std::string>{"builtin", "builtin"}));
}

TEST_F(MicDeviceRecorderTest, MutedDeliversSilenceWithTheSameTimingAndMissingTimesUseTheReceipt) {
  auto recorder = makeRecorder(std::nullopt);
  auto& audio = scene.desktop().audioDevices();
  audio.deliver("builtin", std::vector<float>(480, 0.5f), 1'000'000'000);
  scene.scheduler.runUntilIdle();
  recorder->setEnabled(false);
  scene.scheduler.runUntilIdle();
  audio.deliver("builtin", std::vector<float>(480, 0.5f), 1'010'000'000);
  scene.scheduler.runUntilIdle();
  recorder->setEnabled(true);
  scene.scheduler.advance(250ms);
  audio.deliver("builtin", std::vector<float>(480, 0.5f), std::nullopt);
  scene.scheduler.runUntilIdle();

  ASSERT_EQ(delegate->deliveries.size(), 3u);
  EXPECT_FLOAT_EQ(delegate->deliveries[0].samples[100], 0.5f);
  EXPECT_EQ(delegate->deliveries[1].samples, std::vector<float>(480, 0.0f));
  EXPECT_EQ(delegate->deliveries[1].timestampNs, 1'010'000'000);
  EXPECT_EQ(delegate->deliveries[1].durationNs, delegate->deliveries[0].durationNs);
  EXPECT_FLOAT_EQ(delegate->deliveries[2].samples[0], 0.5f);
  // No capture time from the server: the time it was received, with a warning.
  EXPECT_EQ(delegate->deliveries[2].timestampNs, 250'000'000);
  EXPECT_TRUE(scene.logged(kStream, "W MicAudioStream buffer without a capture time; using its receipt time; "
                                    "occurrence=1"));
}

TEST_F(MicDeviceRecorderTest, GainIsCappedAtTheFirstPeakAndNeverRisesAgain) {
  auto recorder = makeRecorder(std::nullopt, 32.0f);
  auto& audio = scene.desktop().audioDevices();
  audio.deliver("builtin", std::vector<float>(480, 0.25f), 1);
  audio.deliver("builtin", std::vector<float>(480, 0.01f), 2);
  scene.scheduler.runUntilIdle();
  ASSERT_EQ(delegate->deliveries.size(), 2u);
  EXPECT_FLOAT_EQ(delegate->deliveries[0].samples[0], 0.5f);
  EXPECT_FLOAT_EQ(delegate->deliveries[1].samples[0], 0.02f);
}

TEST_F(MicDeviceRecorderTest, AFailedRestartEndsTheStreamWithItsErrorInsteadOfGoingSilent) {
  recordsOn(2);
  auto recorder = makeRecorder();
  scene.desktop().setFailure("audioCapture.open", base::Error{"audio.streamFailed", "the headset is busy"});
  recordsOn(1);
  scene.scheduler.advance(1s);
  EXPECT_TRUE(scene.logged(kStream, "E Failed to restart audio capture after input device change: MicAudioStream "
                                    "audio error: audio.streamFailed (the headset is busy)"));
  EXPECT_TRUE(scene.logged(kRecorder, "E MicAudioStream microphone recorder failed: MicAudioStream audio error: "
                                      "audio.streamFailed (the headset is busy)"));
  // Finished: the poll stops, nothing restarts later.
  scene.desktop().setFailure("audioCapture.open", std::nullopt);
  scene.scheduler.advance(5s);
  EXPECT_EQ(openedSources(), (std::vector<std::string>{"usb"}));

  // No input at all: the start fails and says so.
  scene.desktop().audioDevices().setDefaultInput(std::nullopt);
  auto silent = makeRecorder(std::nullopt);
  scene.scheduler.runUntilIdle();
  EXPECT_TRUE(scene.logged(kStream, "E Error in [pa_context_get_server_info|default_source_name]"));
  EXPECT_EQ(scene.count(kRecorder, "E MicAudioStream microphone recorder failed: MicAudioStream audio error: "
                                   "audio.noSource (No such audio source: no default)"),
            1u);
}

TEST_F(MicDeviceRecorderTest, AStreamWhoseDeviceWentAwayRestartsOnTheNewDefault) {
  auto recorder = makeRecorder(std::nullopt);
  scene.desktop().audioDevices().setDefaultInput("usb");
  scene.desktop().audioDevices().removeSource("builtin");
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(openedSources(), (std::vector<std::string>{"builtin", "usb"}));
  EXPECT_EQ(scene.desktop().audioDevices().runningStreams("usb"), 1);
}

TEST_F(MicDeviceRecorderTest, BuffersBeyondTheHandOffBoundAreDroppedAndSaidOnce) {
  auto recorder = makeRecorder(std::nullopt);
  for (std::size_t i = 0; i < test::kOverfullDeliveries; ++i) {
    scene.desktop().audioDevices().deliver("builtin", std::vector<float>(480, 0.1f), static_cast<std::int64_t>(i));
  }
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(delegate->deliveries.size(), 256u);
  EXPECT_EQ(scene.lines(kRecorder).size(), 1u + 8u);
  EXPECT_EQ(test::dropLines(scene.lines(kRecorder)), test::expectedDropLines("MicAudioStream"));
  // In capture order.
  for (std::size_t i = 1; i < delegate->deliveries.size(); ++i) {
    EXPECT_GT(delegate->deliveries[i].timestampNs, delegate->deliveries[i - 1].timestampNs);
  }
}

}  // namespace
}  // namespace plenum
