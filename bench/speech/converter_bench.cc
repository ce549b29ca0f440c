// The converter (48 kHz to 16 kHz, 10 s) against libsoxr called directly
// with the same quality on the same input.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <vector>

#include "hearken/audio_converter.h"

namespace {

const std::vector<float>& input() {
  static const std::vector<float> samples = [] {
    std::vector<float> s(48000 * 10);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.3f * static_cast<float>(std::sin(i * 0.05) + std::sin(i * 0.31));
    return s;
  }();
  return samples;
}

void BM_Resample48kTo16k_ours(benchmark::State& state) {
  hearken::AudioConverter converter(nullptr, 16000, false);
  for (auto _ : state) {
    auto out = converter.resample(input(), 48000);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input().size()));
}

void BM_Resample48kTo16k_reference(benchmark::State& state) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  for (auto _ : state) {
    std::vector<float> out(input().size() / 3 + 16);
    std::size_t done = 0;
    soxr_oneshot(48000, 16000, 1, input().data(), input().size(), nullptr, out.data(), out.size(), &done, &io,
                 &quality, nullptr);
    out.resize(done);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input().size()));
}

}  // namespace

BENCHMARK(BM_Resample48kTo16k_ours)->Name("BM_Resample48kTo16k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample48kTo16k_reference)->Name("BM_Resample48kTo16k/reference")->Unit(benchmark::kMillisecond);
