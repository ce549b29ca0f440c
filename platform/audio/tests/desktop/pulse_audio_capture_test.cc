// PulseAudioCapture against a private PulseAudio daemon: sources, defaults,
// streams with the tone intact and capture times, record streams of other
// programs, and the end of a stream whose source goes away.
#include "platform/native/pulse_audio_capture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testing/pulse_audio_server.h"
#include "testing/tone_analysis.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

using namespace std::chrono_literals;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What a stream delivered, filled on the backend's thread.
struct Collected {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<float> samples;
  std::vector<std::optional<std::int64_t>> captureTimes;  // one per block
  std::vector<std::uint32_t> blockFrames;                  // one per block
  std::uint32_t channels = 0;
  double rate = 0;
  std::optional<base::Error> ended;

  AudioBlockHandler handler() {
    return [this](const CapturedAudio& audio) {
      std::lock_guard lock(mutex);
      samples.insert(samples.end(), audio.samples.begin(), audio.samples.end());
      channels = audio.channels;
      rate = audio.sampleRate;
      captureTimes.push_back(audio.captureTimeNs);
      blockFrames.push_back(audio.frames);
      changed.notify_all();
    };
  }
  AudioStreamEndHandler endHandler() {
    return [this](const base::Error& error) {
      std::lock_guard lock(mutex);
      ended = error;
      changed.notify_all();
    };
  }
  bool waitFor(std::size_t values) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, qmtest::kStepLimit, [&] { return samples.size() >= values; });
  }
  bool waitForEnd() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, qmtest::kStepLimit, [&] { return ended.has_value(); });
  }
};

qmtest::PulseAudioServer::Options serverOptions() {
  qmtest::PulseAudioServer::Options options;
  options.sinks = {{"speakers", 44100, 2}};
  options.sineSources = {{"mic440", 440, 48000}, {"mic880", 880, 44100}};
  options.defaultSink = "speakers";
  options.defaultSource = "mic440";
  return options;
}

TEST(PulseAudioCapture, ListsSourcesAndTheDefaults) {
  qmtest::PulseAudioServer server(serverOptions());
  PulseAudioCapture capture;

  auto sources = capture.sources();
  ASSERT_TRUE(sources.ok()) << sources.error().message;
  std::vector<std::string> microphones, monitors;
  for (const auto& source : *sources) (source.isMonitor ? monitors : microphones).push_back(source.name);
  std::sort(microphones.begin(), microphones.end());
  std::sort(monitors.begin(), monitors.end());
  EXPECT_EQ(microphones, (std::vector<std::string>{"mic440", "mic880"}));
  // The sine sources' own sinks have monitors too.
  EXPECT_EQ(monitors, (std::vector<std::string>{"mic440_tone.monitor", "mic880_tone.monitor", "speakers.monitor"}));

  auto input = capture.defaultInput();
  ASSERT_TRUE(input.ok()) << input.error().message;
  EXPECT_EQ(input->name, "mic440");
  EXPECT_EQ(input->sampleRate, 48000);
  EXPECT_EQ(input->channels, 1u);
  EXPECT_FALSE(input->isMonitor);

  auto monitor = capture.defaultOutputMonitor();
  ASSERT_TRUE(monitor.ok()) << monitor.error().message;
  EXPECT_EQ(monitor->name, "speakers.monitor");
  EXPECT_EQ(monitor->sampleRate, 44100);
  EXPECT_EQ(monitor->channels, 2u);
  EXPECT_TRUE(monitor->isMonitor);
}

TEST(PulseAudioCapture, StreamsDeliverTheToneInTheAskedFormatWithRisingCaptureTimes) {
  qmtest::PulseAudioServer server(serverOptions());
  PulseAudioCapture capture;
  // The 44.1 kHz source asked for at 48 kHz: the server converts.
  Collected collected;
  auto stream = capture.openStream({.source = "mic880", .sampleRate = 48000, .channels = 1, .framesPerBlock = 480},
                                   collected.handler(), collected.endHandler());
  ASSERT_TRUE(stream.ok()) << stream.error().message;
  EXPECT_EQ((*stream)->sampleRate(), 48000);
  EXPECT_EQ((*stream)->channels(), 1u);
  const std::int64_t before = nowNs();
  ASSERT_TRUE((*stream)->start().ok());
  ASSERT_TRUE(collected.waitFor(48000 / 2));
  (*stream)->stop();
  const std::int64_t after = nowNs();

  std::lock_guard lock(collected.mutex);
  EXPECT_EQ(collected.rate, 48000);
  EXPECT_EQ(collected.channels, 1u);
  std::span<const float> tail(collected.samples.data() + 4800, collected.samples.size() - 4800);
  auto frequency = qmtest::toneFrequency(tail, 48000);
  ASSERT_TRUE(frequency.has_value());
  EXPECT_NEAR(*frequency, 880.0, 2.0);
  // The server's timing may come after the very first blocks; from then on
  // every block has its capture time, rising.
  auto& times = collected.captureTimes;
  auto timed = std::find_if(times.begin(), times.end(), [](const auto& t) { return t.has_value(); });
  ASSERT_NE(timed, times.end());
  EXPECT_LE(timed - times.begin(), 20) << "more than 0.2 s without timing";
  for (auto it = timed + 1; it != times.end(); ++it) {
    ASSERT_TRUE(it->has_value());
    EXPECT_GT(**it, **(it - 1));
  }
  // Captured before it was read: within the run, never in the future.
  EXPECT_GT(**timed, before - 2'000'000'000);
  EXPECT_LT(*times.back(), after);
  // Nothing arrives after stop().
  const std::size_t count = collected.samples.size();
  collected.mutex.unlock();
  std::this_thread::sleep_for(100ms);
  collected.mutex.lock();
  EXPECT_EQ(collected.samples.size(), count);
}

// A source that hands the server its audio once per fragment, as a
// microphone's device buffer is read: with blocks of 4096 frames (256 ms at
// 16 kHz) the last fragment before a stop is still at the source. Stopped
// 220 ms after a block came, the stream still delivers the tone up to the
// stop (by the stream's capture times).
TEST(PulseAudioCapture, StoppingDeliversTheAudioCapturedUpToTheStop) {
  qmtest::PulseAudioServer server(serverOptions());
  PulseAudioCapture capture;
  Collected collected;
  auto stream = capture.openStream({.source = "mic440", .sampleRate = 16000, .channels = 1, .framesPerBlock = 4096},
                                   collected.handler(), collected.endHandler());
  ASSERT_TRUE(stream.ok()) << stream.error().message;
  ASSERT_TRUE((*stream)->start().ok());
  ASSERT_TRUE(collected.waitFor(16000)) << "a second of audio";
  std::size_t blocks = 0;
  {
    std::lock_guard lock(collected.mutex);
    blocks = collected.blockFrames.size();
  }
  {
    std::unique_lock lock(collected.mutex);
    ASSERT_TRUE(collected.changed.wait_for(lock, qmtest::kStepLimit,
                                           [&] { return collected.blockFrames.size() > blocks; }));
  }
  std::this_thread::sleep_for(220ms);
  const std::int64_t stopped = nowNs();
  (*stream)->stop();

  std::lock_guard lock(collected.mutex);
  ASSERT_TRUE(collected.captureTimes.back().has_value());
  const std::int64_t lastEnd =
      *collected.captureTimes.back() + std::int64_t{collected.blockFrames.back()} * 1'000'000'000 / 16000;
  EXPECT_GE(lastEnd, stopped - 20'000'000) << "the audio ends " << (stopped - lastEnd) / 1'000'000
                                           << " ms before the stop";
  // The last 200 ms are the tone itself.
  std::span<const float> last(collected.samples.data() + collected.samples.size() - 3200, 3200);
  auto frequency = qmtest::toneFrequency(last, 16000);
  ASSERT_TRUE(frequency.has_value());
  EXPECT_NEAR(*frequency, 440.0, 5.0);
}

TEST(PulseAudioCapture, TheDefaultOutputsMonitorCarriesWhatIsPlayed) {
  qmtest::PulseAudioServer server(serverOptions());
  server.playTone("speakers", 1000);
  PulseAudioCapture capture;
  auto monitor = capture.defaultOutputMonitor();
  ASSERT_TRUE(monitor.ok());
  Collected collected;
  auto stream = capture.openStream({.source = monitor->name, .sampleRate = 48000, .channels = 1},
                                   collected.handler(), collected.endHandler());
  ASSERT_TRUE(stream.ok()) << stream.error().message;
  ASSERT_TRUE((*stream)->start().ok());
  ASSERT_TRUE(collected.waitFor(48000 / 2));
  (*stream)->stop();
  std::lock_guard lock(collected.mutex);
  std::span<const float> tail(collected.samples.data() + 4800, collected.samples.size() - 4800);
  auto frequency = qmtest::toneFrequency(tail, 48000);
  ASSERT_TRUE(frequency.has_value());
  EXPECT_NEAR(*frequency, 1000.0, 2.0);
  EXPECT_GT(qmtest::rms(tail), 0.05);
}

TEST(PulseAudioCapture, RecordStreamsOfOtherProgramsCarryTheirPidAndChangesAreAnnounced) {
  qmtest::PulseAudioServer server(serverOptions());
  PulseAudioCapture capture;
  std::mutex mutex;
  std::condition_variable changed;
  int changes = 0;
  auto subscription = capture.observeRecordingClients([&] {
    std::lock_guard lock(mutex);
    ++changes;
    changed.notify_all();
  });
  auto waitForChange = [&](int seen) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, qmtest::kStepLimit, [&] { return changes > seen; });
  };

  auto program = server.startRecordingProgram("mic880");
  ASSERT_TRUE(waitForChange(0));
  auto sources = capture.sources();
  ASSERT_TRUE(sources.ok());
  auto mic880 = std::find_if(sources->begin(), sources->end(), [](const auto& s) { return s.name == "mic880"; });
  ASSERT_NE(mic880, sources->end());
  auto clients = capture.recordingClients();
  ASSERT_TRUE(clients.ok()) << clients.error().message;
  auto ours = std::find_if(clients->begin(), clients->end(),
                           [&](const AudioRecordingClient& c) { return c.pid == program->pid(); });
  ASSERT_NE(ours, clients->end());
  EXPECT_EQ(ours->sourceId, mic880->id);
  EXPECT_TRUE(ours->active);

  int seen = 0;
  {
    std::lock_guard lock(mutex);
    seen = changes;
  }
  const pid_t pid = program->pid();
  program.reset();
  ASSERT_TRUE(waitForChange(seen));
  clients = capture.recordingClients();
  ASSERT_TRUE(clients.ok());
  EXPECT_TRUE(std::none_of(clients->begin(), clients->end(),
                           [&](const AudioRecordingClient& c) { return c.pid == pid; }));
}

TEST(PulseAudioCapture, AStreamEndsWhenItsSourceGoesAwayAndCallsFailWithoutAServer) {
  qmtest::PulseAudioServer server(serverOptions());
  const int module = server.loadModule("module-sine-source", "source_name=usb rate=48000 frequency=300");
  PulseAudioCapture capture;
  Collected collected;
  auto stream = capture.openStream({.source = "usb", .sampleRate = 48000, .channels = 1}, collected.handler(),
                                   collected.endHandler());
  ASSERT_TRUE(stream.ok()) << stream.error().message;
  ASSERT_TRUE((*stream)->start().ok());
  ASSERT_TRUE(collected.waitFor(4800));
  server.unloadModule(module);
  ASSERT_TRUE(collected.waitForEnd());
  EXPECT_EQ(collected.ended->code, "audio.streamEnded");
  (*stream)->stop();

  auto missing = capture.openStream({.source = "usb"}, collected.handler(), collected.endHandler());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "audio.noSource");

  ::setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
  PulseAudioCapture nowhere;
  auto sources = nowhere.sources();
  ::setenv("PULSE_SERVER", server.address().c_str(), 1);
  ASSERT_FALSE(sources.ok());
  EXPECT_EQ(sources.error().code, "audio.unavailable");
}

}  // namespace
}  // namespace platform::native
