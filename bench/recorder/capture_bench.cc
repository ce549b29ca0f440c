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
// BM_WholeDesktopRecordingCpu: the goal's own figure. The real plenumhost
// records the whole desktop (the default output's monitor, 48 kHz stereo with
// a tone playing, and the default microphone, a 48 kHz sine, both taken as
// 48 kHz mono float) into the stand-in core library, which drops what it
// receives so that its encoder is not counted; gst-launch-1.0 captures the
// same two sources at the same format into fakesinks. Both run at once; each
// of kPairs pairs measures both process trees' CPU over the same kSeconds
// window (after kWarmUp for a fresh gst-launch-1.0), as a percentage of one
// core. Counters: ours, the reference and ours / reference, each as
// min/median/max over the pairs, and the audio buffers per second the core
// received (both streams, so about 200 with 10 ms blocks).
//
// The others each run for kSeconds after three seconds of warm-up (a fresh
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
#include "testing/kestrel_trace.h"
#include "testing/loopback_server.h"
#include "testing/plenum_client.h"
#include "testing/provider_server.h"
#include "testing/pulse_audio_server.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"
#include "../support/cpu_time.h"
#include "../support/measured_values.h"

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

constexpr int kPairs = 5;

std::vector<std::string> bothAudioSourcesReference(const std::string& monitor, const std::string& microphone) {
  auto pipeline = audioReference(monitor);
  const auto second = audioReference(microphone);
  pipeline.insert(pipeline.end(), second.begin(), second.end());
  return pipeline;
}

void BM_WholeDesktopRecordingCpu(benchmark::State& state) {
  qmtest::DesktopSession::Options desktopOptions;
  desktopOptions.windowManager = false;
  qmtest::DesktopSession session(desktopOptions);
  qmtest::PulseAudioServer server(qmtest::PulseAudioServer::Options::speakersAndMicrophone());
  server.playTone("speakers", 440);
  qmtest::ProviderServer provider;
  provider.setUploadToken("bench-token");
  provider.setRecordingConfig({{"recording_id", "bench"}, {"audio_mixed_mp3", nlohmann::json::object()}});
  qmtest::LoopbackServer intake;
  intake.respond("POST", ".*", 202, "");
  qmtest::TempDir dir;
  qmtest::StandInCore core(dir.path(), {{{"do", "drop_media"}},
                                        {{"do", "wait_for"}, {"call", "on_call_init"}},
                                        {{"do", "bot"}, {"op", "join_call"}},
                                        {{"do", "wait_for"}, {"call", "on_call_ended"}, {"timeout_ms", 0}},
                                        {{"do", "done"}}});
  dir.write("config/plenum/settings.json",
            nlohmann::json{{"telemetry.intakeUrl", intake.url("/logs")}, {"telemetry.clientToken", "client"}}.dump());
  auto environment = server.clientEnvironment();
  environment.merge(core.environment());
  environment.insert({{"XDG_RUNTIME_DIR", dir.path().string()},
                      {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                      {"TMPDIR", dir.path().string()},
                      {"TEST_MODE", "1"},
                      {"PLENUM_DESKTOP_SDK_DEV", "1"}});
  qmtest::PlenumClient plenum({PLENUMHOST_PATH, environment, dir.path().string()});
  auto init = plenum.init({{"api_url", provider.baseUrl()}});
  auto prepared = plenum.request("prepareDesktopAudioRecording");
  if (!init || !init->success || !prepared || !prepared->success || !prepared->result.is_string()) {
    state.SkipWithError("plenumhost did not prepare a whole-desktop recording");
    return;
  }
  const std::string windowId = prepared->result.get<std::string>();
  auto started = plenum.request(
      "startRecording", {{"config", nlohmann::json{{"windowId", windowId}, {"uploadToken", "bench-token"}}.dump()}});
  if (!started || !started->success ||
      !plenum.waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-started"; })) {
    state.SkipWithError("plenumhost did not start the recording");
    return;
  }

  std::vector<double> ours, references, ratios, buffersPerSecond;
  for (auto _ : state) {
    for (int pair = 0; pair < kPairs; ++pair) {
      qmtest::SpawnedProgram reference(session, kGstLaunch,
                                       [] {
                                         std::vector<std::string> arguments{"-q"};
                                         auto pipeline = bothAudioSourcesReference("speakers.monitor", "microphone");
                                         arguments.insert(arguments.end(), pipeline.begin(), pipeline.end());
                                         return arguments;
                                       }(),
                                       server.clientEnvironment());
      if (reference.pid() == 0) {
        state.SkipWithError("gst-launch-1.0 did not start");
        return;
      }
      std::this_thread::sleep_for(kWarmUp);
      const double oursBefore = bench::processTreeCpuSeconds(plenum.pid());
      const double referenceBefore = bench::processTreeCpuSeconds(reference.pid());
      const auto buffersBefore = core.trace.total("on_audio_data");
      const auto start = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(kSeconds);
      const double oursUsed = bench::processTreeCpuSeconds(plenum.pid()) - oursBefore;
      const double referenceUsed = bench::processTreeCpuSeconds(reference.pid()) - referenceBefore;
      const double wall = seconds(std::chrono::steady_clock::now() - start);
      // The trace file follows the count every 50 calls.
      buffersPerSecond.push_back(static_cast<double>(core.trace.total("on_audio_data") - buffersBefore) / wall);
      ours.push_back(oursUsed / wall * 100);
      references.push_back(referenceUsed / wall * 100);
      ratios.push_back(referenceUsed > 0 ? oursUsed / referenceUsed : 0);
    }
    state.SetIterationTime(bench::median(ours));
  }
  plenum.request("stopRecording", {{"windowId", windowId}});
  plenum.waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-ended"; });
  plenum.request("shutdown");
  plenum.waitForExit();
  bench::reportSpread(state, "ours_cpu_percent", ours);
  bench::reportSpread(state, "reference_cpu_percent", references);
  bench::reportSpread(state, "ratio_vs_gst_launch", ratios);
  bench::reportSpread(state, "core_audio_buffers_per_s", buffersPerSecond);
}
BENCHMARK(BM_WholeDesktopRecordingCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
