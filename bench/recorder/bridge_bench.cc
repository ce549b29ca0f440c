// The recording road's costs.
//
// BM_AudioFramesThroughBridge: 20 ms mono float frames (960 samples) handed
// to the core-library bridge of a running recording, into the stand-in
// library (which copies each frame and writes it to its file on its own
// thread). The reference, measured in the same run, is a plain copy of the
// same frames into an owned buffer. Counters: frames per second for both and
// the ratio of the bridge's cost per frame to the copy's.
//
// BM_RecorderIdleCpu: plenumhost after "init" (the SDK object with the core
// library booted and the whole-desktop detector made), idle for 10 s; the
// counter is its CPU time as a percentage of one core.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

#include "plenum/core/kestrel_bridge.h"
#include "plenum/core/kestrel_core_library.h"
#include "plenum/logging/log_context.h"
#include "testing/plenum_client.h"
#include "testing/temp_dir.h"
#include "../support/cpu_time.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFrame = 960;
constexpr int kFrames = 20000;

void BM_AudioFramesThroughBridge(benchmark::State& state) {
  qmtest::TempDir dir;
  ::setenv("KESTREL_SCRIPT", dir.write("script.jsonl", "").c_str(), 1);
  ::unsetenv("KESTREL_TRACE");
  auto context = std::make_shared<plenum::LogContext>(nullptr, nullptr);
  plenum::KestrelBridge::Options options;
  options.meetingId = "bench";
  options.uploadToken = "token";
  options.apiUrl = "https://api.example.test";
  options.logContext = context;
  auto bridge = plenum::KestrelBridge::create(options);
  bridge->on_call_init(nlohmann::json{{"recording_path", dir.path().string()}, {"desktop_window_id", "bench"}}.dump());

  std::vector<float> samples(kFrame);
  for (std::size_t i = 0; i < kFrame; ++i) samples[i] = static_cast<float>(i % 100) / 100.0f;
  const float* channels[] = {samples.data()};
  std::vector<float> copy(kFrame);
  double bridgeSeconds = 0, copySeconds = 0;
  std::int64_t timestamp = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      bridge->sendAudioFrame(32767, plenum::AudioFrame{channels, 1, kFrame}, timestamp, 20'000'000);
      timestamp += 20'000'000;
    }
    auto bridged = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      std::vector<float> owned(kFrame);  // what a consumer that keeps the frame pays at least
      std::memcpy(owned.data(), channels[0], kFrame * sizeof(float));
      benchmark::DoNotOptimize(owned.data());
      copy.swap(owned);
    }
    auto copied = Clock::now();
    bridgeSeconds += std::chrono::duration<double>(bridged - start).count();
    copySeconds += std::chrono::duration<double>(copied - bridged).count();
    state.SetIterationTime(std::chrono::duration<double>(bridged - start).count());
  }
  bridge.reset();
  plenum::KestrelCoreLibrary::joinShutdownThreads();
  const double frames = static_cast<double>(kFrames) * static_cast<double>(state.iterations());
  state.counters["bridge_frames_per_s"] = frames / bridgeSeconds;
  state.counters["copy_frames_per_s"] = frames / copySeconds;
  state.counters["cost_ratio_vs_copy"] = bridgeSeconds / copySeconds;
}
BENCHMARK(BM_AudioFramesThroughBridge)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_RecorderIdleCpu(benchmark::State& state) {
  qmtest::TempDir dir;
  const auto scene = dir.write("scene.json", "{}");
  qmtest::PlenumClient plenum({PLENUMHOST_PATH,
                               {{"PLENUM_PLATFORM", scene.string()}, {"XDG_RUNTIME_DIR", dir.path().string()}},
                               dir.path().string()});
  if (!plenum.init()) {
    state.SkipWithError("plenumhost did not answer init");
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // past start-up
  double percent = 0;
  for (auto _ : state) {
    const double before = bench::processCpuSeconds(plenum.pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    percent = (bench::processCpuSeconds(plenum.pid()) - before) / wall * 100.0;
    state.SetIterationTime(wall);
  }
  state.counters["idle_cpu_percent_of_one_core"] = percent;
}
BENCHMARK(BM_RecorderIdleCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
