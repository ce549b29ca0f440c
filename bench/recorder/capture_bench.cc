// The capture path's CPU, against GStreamer's own command-line player
// running the same source into a fakesink, in the same run.
//
// BM_ComputerAudioCpu: the computer's audio (the monitor of a 48 kHz stereo
// null sink of a private PulseAudio daemon, a tone playing into it) through
// the loopback capturer into pooled 48 kHz mono float buffers handed to a
// delegate, against `gst-launch-1.0 pulsesrc device=<monitor> !
// audio/x-raw,format=F32LE,rate=48000,channels=1 ! fakesink`.
//
// BM_MicrophoneAudioCpu: the microphone a test program records from (a
// 48 kHz sine source of the daemon), found through the program's record
// stream and captured by the microphone recorder into pooled 48 kHz mono
// buffers, against the same gst-launch-1.0 pipeline on that source.
//
// BM_WindowVideoCpu: a test application's window under Xvfb through the
// screen-share recorder (X11 capture scaled to 1280x720 BGRA at 20 frames a
// second, frames handed to a delegate), against gst-launch-1.0 running the
// same ximagesrc, scaling and conversion into a fakesink.
//
// Each side runs for kSeconds after three seconds of warm-up (a fresh
// sound-server stream delivers unevenly for its first two seconds or so);
// its CPU time (user plus system, of this process or of the child) is
// scaled to one minute of media: ours by the audio or frames it delivered,
// the reference by wall time. Counters: CPU seconds per minute for both and the ratio ours /
// reference. The sound server and the X server are outside both figures.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/native/pulse_audio_capture.h"
#include "platform/native/x11_screen_capture.h"
#include "plenum/capture/audio_pcm_buffer_pool.h"
#include "plenum/capture/mic_device_recorder.h"
#include "plenum/capture/system_audio_capturer.h"
#include "plenum/screenshare/screen_share_recorder.h"
#include "desktop/listed_window.h"
#include "testing/desktop_session.h"
#include "testing/pulse_audio_server.h"
#include "testing/spawned_program.h"
#include "../support/cpu_time.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kWarmUp = 3s;
constexpr auto kSeconds = 10s;
constexpr char kGstLaunch[] = "/usr/bin/gst-launch-1.0";

using bench::ownCpuSeconds;
using bench::processCpuSeconds;

double seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// The reference: gst-launch-1.0 with the pipeline, measured after the
// warm-up for kSeconds, as CPU seconds per minute of wall time.
double referenceCpuPerMinute(const qmtest::DesktopSession& session, const std::vector<std::string>& pipeline,
                             const std::map<std::string, std::string>& environment) {
  std::vector<std::string> arguments{"-q"};
  arguments.insert(arguments.end(), pipeline.begin(), pipeline.end());
  qmtest::SpawnedProgram reference(session, kGstLaunch, arguments, environment);
  if (reference.pid() == 0) return 0;
  std::this_thread::sleep_for(kWarmUp);
  const double before = processCpuSeconds(reference.pid());
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kSeconds);
  const double used = processCpuSeconds(reference.pid()) - before;
  return used / seconds(std::chrono::steady_clock::now() - start) * 60;
}

void report(benchmark::State& state, double ours, double reference) {
  state.counters["ours_cpu_s_per_min"] = ours;
  state.counters["reference_cpu_s_per_min"] = reference;
  state.counters["ratio_vs_gst_launch"] = reference > 0 ? ours / reference : 0;
}

plenum::CaptureEnvironment environmentFor(std::shared_ptr<platform::AudioCapture> audio,
                                          std::shared_ptr<platform::ScreenCapture> screen) {
  plenum::CaptureEnvironment environment;
  environment.logContext = std::make_shared<plenum::LogContext>(nullptr, nullptr);
  environment.audio = std::move(audio);
  environment.screen = std::move(screen);
  environment.bufferPool = plenum::AudioPCMBufferPool::create(environment.logger("AudioPCMBufferPool"));
  return environment;
}

// Our side of an audio benchmark: CPU seconds per minute of the audio that
// `frames` counted while it ran.
template <class Counter>
std::pair<double, double> ownAudioCpuPerMinute(const Counter& counter) {
  std::this_thread::sleep_for(kWarmUp);
  const double before = ownCpuSeconds();
  const auto framesBefore = counter.frames.load();
  std::this_thread::sleep_for(kSeconds);
  const double used = ownCpuSeconds() - before;
  const double audioSeconds = static_cast<double>(counter.frames.load() - framesBefore) / 48000;
  return {audioSeconds > 0 ? used / audioSeconds * 60 : 0, audioSeconds};
}

std::vector<std::string> audioReference(const std::string& device) {
  return {"pulsesrc", "device=" + device, "!", "audio/x-raw,format=F32LE,rate=48000,channels=1", "!", "fakesink"};
}

class AudioCounter final : public plenum::SystemAudioCapturerDelegate {
 public:
  void handleSpeakerAudioBuffer(plenum::AudioPCMBufferLeasePtr lease, std::int64_t, std::int64_t) override {
    frames += lease->buffer().frameLength();
    lease->release();
  }
  std::atomic<std::uint64_t> frames{0};
};

void BM_ComputerAudioCpu(benchmark::State& state) {
  qmtest::DesktopSession::Options desktopOptions;
  desktopOptions.windowManager = false;
  qmtest::DesktopSession session(desktopOptions);
  qmtest::PulseAudioServer::Options options;
  options.sinks = {{"speakers", 48000, 2}};
  qmtest::PulseAudioServer server(options);
  server.playTone("speakers", 1000);
  auto environment = environmentFor(std::make_shared<platform::native::PulseAudioCapture>(), nullptr);

  for (auto _ : state) {
    auto counter = std::make_shared<AudioCounter>();
    plenum::SystemAudioCapturer capturer(environment, counter, "bench");
    capturer.start();
    const auto [ours, audioSeconds] = ownAudioCpuPerMinute(*counter);
    capturer.end();
    const double reference =
        referenceCpuPerMinute(session, audioReference("speakers.monitor"), server.clientEnvironment());
    state.SetIterationTime(ours);
    state.counters["audio_seconds"] = audioSeconds;
    report(state, ours, reference);
  }
}
BENCHMARK(BM_ComputerAudioCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

class MicCounter final : public plenum::MicDeviceDelegate {
 public:
  void handleDeviceAudioBuffer(plenum::AudioPCMBufferLeasePtr lease, plenum::MicDeviceRecorder&, std::int64_t,
                               std::int64_t) override {
    frames += lease->buffer().frameLength();
    lease->release();
  }
  std::atomic<std::uint64_t> frames{0};
};

void BM_MicrophoneAudioCpu(benchmark::State& state) {
  qmtest::DesktopSession::Options desktopOptions;
  desktopOptions.windowManager = false;
  qmtest::DesktopSession session(desktopOptions);
  qmtest::PulseAudioServer::Options options;
  options.sineSources = {{"mic", 440, 48000}};
  options.defaultSource = "mic";
  qmtest::PulseAudioServer server(options);
  auto meeting = server.startRecordingProgram("mic");
  auto environment = environmentFor(std::make_shared<platform::native::PulseAudioCapture>(), nullptr);

  for (auto _ : state) {
    auto counter = std::make_shared<MicCounter>();
    auto recorder = plenum::MicDeviceRecorder::create(environment, counter, "bench", meeting->pid());
    const auto [ours, audioSeconds] = ownAudioCpuPerMinute(*counter);
    recorder->stop();
    const double reference = referenceCpuPerMinute(session, audioReference("mic"), server.clientEnvironment());
    state.SetIterationTime(ours);
    state.counters["audio_seconds"] = audioSeconds;
    report(state, ours, reference);
  }
}
BENCHMARK(BM_MicrophoneAudioCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

class FrameCounter final : public plenum::ScreenShareDelegate {
 public:
  void handleScreenBuffer(std::shared_ptr<const platform::PixelBuffer> frame, std::int64_t, std::int64_t) override {
    benchmark::DoNotOptimize(frame->data());
    ++frames;
  }
  std::atomic<std::uint64_t> frames{0};
};

class NoNotices final : public plenum::ScreenShareNotices {
 public:
  void onParticipantScreenOn(std::int64_t) override {}
  void onParticipantScreenOff(std::int64_t) override {}
};

void BM_WindowVideoCpu(benchmark::State& state) {
  qmtest::DesktopSession::Options desktopOptions;
  desktopOptions.screen = "1920x1200x24";
  qmtest::DesktopSession session(desktopOptions);
  qmtest::SpawnedProgram window(session, "/usr/bin/python3", {QM_COLOUR_WINDOW, "Meeting", "1440", "810", "ff0000"});
  auto screen = std::make_shared<platform::native::X11ScreenCapture>();
  auto environment = environmentFor(nullptr, screen);
  auto meeting = plenum::test::shownWindow(*screen, "Meeting");
  if (!meeting) {
    state.SkipWithError("the test window did not appear");
    return;
  }

  for (auto _ : state) {
    auto counter = std::make_shared<FrameCounter>();
    auto notices = std::make_shared<NoNotices>();
    auto recorder = plenum::ScreenShareRecorder::create(environment, counter, notices, "bench", false);
    recorder->start(plenum::ScreenShareFrame{plenum::ScreenShareFrame::WindowId{meeting->id}});
    std::this_thread::sleep_for(kWarmUp);
    const double before = ownCpuSeconds();
    const auto framesBefore = counter->frames.load();
    std::this_thread::sleep_for(kSeconds);
    const double used = ownCpuSeconds() - before;
    const double frames = static_cast<double>(counter->frames.load() - framesBefore);
    recorder->end(false);
    std::this_thread::sleep_for(500ms);
    // Per minute of video at 20 frames a second.
    const double ours = frames > 0 ? used / (frames / 20) * 60 : 0;
    std::ostringstream scaled;
    scaled << "video/x-raw,width=1280,height=720,pixel-aspect-ratio=1/1";
    const double reference = referenceCpuPerMinute(
        session,
        {"ximagesrc", "xid=" + std::to_string(meeting->id), "use-damage=false", "show-pointer=0", "!",
         "video/x-raw,framerate=20/1", "!", "videoscale", "add-borders=true", "!", scaled.str(), "!", "videoconvert",
         "!", "video/x-raw,format=BGRA", "!", "fakesink", "sync=false"},
        {});
    state.SetIterationTime(ours);
    state.counters["frames_per_s"] = frames / seconds(kSeconds);
    report(state, ours, reference);
  }
}
BENCHMARK(BM_WindowVideoCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
