// The recognizer's two speed goals, with scripted models:
// - BM_DecoderLoop: heap allocations per decoded frame in the decoder loop
//   (goal 0), as the difference between decoding 180 and 60 frames of one
//   window divided by the 120 extra frames, so the per-call set-up cancels out.
// - BM_LongAudio/workers:N: 208 s of audio (16 chunks) with models that do a
//   fixed amount of CPU work per call, on 1 and on 4 recognizers (goal: 4
//   workers at least 3.5 times faster than 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "base/http_client.h"
#include "base/serial_queue.h"
#include "counting_allocator.h"
#include "hearken/asr_manager.h"
#include "hearken/model_hub.h"
#include "hearken/scripted_model_set.h"
#include "platform/sim/test_model_runtime.h"
#include "testing/temp_dir.h"
#include "../support/cpu_time.h"

namespace {

using namespace hearken;

constexpr int kFirstToken = 1;
// Rounds of integer arithmetic per model call: about 0.1 ms here, the order
// of a joint-network step on a CPU.
constexpr std::int64_t kWorkPerCall = 50000;
constexpr int kWords = 20;

// Words 1 ... 20 on every fifth frame.
ScriptedModelSet scriptedSet(std::int64_t workPerCall) {
  ScriptedModelSet set;
  set.workPerCall = workPerCall;
  set.vocabulary[0] = "<unk>";
  for (int w = 0; w < kWords; ++w) {
    set.vocabulary[kFirstToken + w] = "\u2581word" + std::to_string(w);
    platform::sim::ScriptedJointRule rule;
    rule.frameCode = 100 + w;
    rule.token = kFirstToken + w;
    rule.probability = 0.9f;
    set.rules.push_back(rule);
  }
  return set;
}

std::vector<float> speech(std::int64_t frames) {
  std::vector<int> codes(static_cast<std::size_t>(frames), 0);
  for (std::int64_t f = 2; f < frames; f += 5) codes[static_cast<std::size_t>(f)] = 100 + static_cast<int>(f % kWords);
  return ScriptedModelSet::audio(codes);
}

void BM_DecoderLoop(benchmark::State& state) {
  qmtest::TempDir dir;
  const auto folder = dir / "parakeet-tdt-0.6b-v3";
  scriptedSet(kWorkPerCall).write(folder);
  platform::sim::TestModelRuntime runtime;
  auto decoder = runtime.load(folder / "Decoder.mlmodelc", {}).value();
  auto joint = runtime.load(folder / "JointDecisionv3.mlmodelc", {}).value();

  constexpr int kFrames = 188;
  auto encoder = platform::Tensor::zeros({1, 1024, kFrames}, platform::TensorDataType::float32);
  for (int f = 2; f < kFrames; f += 5) encoder.set(f, 100 + f % kWords);
  const TdtDecoderV3 tdt(AppLogger(nullptr, "TDT"), ASRConfig());
  auto allocationsFor = [&](int frames) {
    TdtDecoderState decoderState(2);
    TdtDecodeRequest request;
    request.encoderOutput = encoder;
    request.encoderSequenceLength = kFrames;
    request.actualAudioFrames = frames;
    request.decoderModel = decoder.get();
    request.jointModel = joint.get();
    request.decoderState = &decoderState;
    const auto before = bench::heapAllocations();
    const auto hypothesis = tdt.decode(request);
    const auto after = bench::heapAllocations();
    benchmark::DoNotOptimize(hypothesis.ySequence.data());
    return static_cast<double>(after - before);
  };
  double perFrame = 0;
  for (auto _ : state) perFrame = (allocationsFor(180) - allocationsFor(60)) / 120.0;
  state.counters["allocs_per_frame"] = perFrame;
  state.counters["allocs_per_call_180_frames"] = allocationsFor(180);
}

void BM_LongAudio(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  qmtest::TempDir dir;
  const auto folder = dir / "parakeet-tdt-0.6b-v3";
  scriptedSet(kWorkPerCall).write(folder);
  auto runtime = std::make_shared<platform::sim::TestModelRuntime>();
  ModelHub hub(HubServices(std::make_shared<base::HttpClient>(), std::make_shared<base::SerialQueue>("hearken.bench"),
                           nullptr, runtime, fixedEnvironment({})));
  ASRConfig config;
  config.parallelChunkConcurrency = workers;
  AsrManager::Services services;
  services.chunkExecutor = std::make_shared<base::ThreadPool>(4);
  services.temporaryDirectory = dir.path();
  auto manager = AsrManager::create(config, AsrModels::load(hub, folder), services);
  const auto audio = speech(15 * 161 + 186);  // 16 chunks of 186 frames, 161 apart
  const double cpuBefore = bench::ownCpuSeconds();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<float> samples = audio;  // the caller's copy is not the recognizer's work
    TdtDecoderState decoderState(2);
    state.ResumeTiming();
    const auto result = manager->transcribe(std::move(samples), decoderState);
    benchmark::DoNotOptimize(result.text.data());
  }
  state.counters["chunks"] = 16;
  // CPU of every thread per transcription: equal for 1 and 4 workers when
  // the pool adds no work of its own, whatever cores the machine can spare.
  state.counters["process_cpu_ms"] = (bench::ownCpuSeconds() - cpuBefore) * 1000.0 / static_cast<double>(state.iterations());
}

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      times_[run.run_name.str()].push_back(run.GetAdjustedRealTime());
      if (auto it = run.counters.find("allocs_per_frame"); it != run.counters.end()) perFrame_ = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (perFrame_) std::printf("heap allocations per decoded frame: %.3f (goal 0)\n", *perFrame_);
    // The median over repetitions (--benchmark_repetitions).
    auto time = [&](const std::string& prefix) -> std::optional<double> {
      for (auto [name, samples] : times_) {
        if (!name.starts_with(prefix)) continue;
        std::sort(samples.begin(), samples.end());
        return samples[samples.size() / 2];
      }
      return std::nullopt;
    };
    const auto one = time("BM_LongAudio/workers:1/");
    const auto four = time("BM_LongAudio/workers:4/");
    if (one && four && *four > 0) {
      std::printf("long audio, 4 workers against 1: %.2fx faster (goal 3.5x)\n", *one / *four);
    }
  }

 private:
  std::map<std::string, std::vector<double>> times_;
  std::optional<double> perFrame_;
};

}  // namespace

BENCHMARK(BM_DecoderLoop)->Iterations(20);
BENCHMARK(BM_LongAudio)->ArgName("workers")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
