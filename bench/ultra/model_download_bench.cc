// The model archive's ranged download (checksum, size probe, four parts of
// 16 MiB requests written in place with their resume record) against the
// curl command fetching the same 256 MiB archive from the same loopback
// server in one request.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "base/http_client.h"
#include "quill/ultra/ultra_model_downloader.h"
#include "testing/model_server.h"
#include "testing/temp_dir.h"
#include "../support/download_reference.h"

namespace {

constexpr std::size_t kArchiveSize = 256u << 20;

struct Fixture {
  Fixture() {
    server.setArchive(bench::patternedBytes(kArchiveSize));
  }
  qmtest::ModelServer server;
  qmtest::TempDir dir;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ModelArchive256MiB_ours(benchmark::State& state) {
  auto& f = fixture();
  quill::UltraModelDownloader downloader({std::make_shared<base::HttpClient>(), f.dir / "Models",
                                          hearken::fixedEnvironment({{"QM_ULTRA_MODEL_BASE_URL", f.server.baseUrl()}}),
                                          {}, {}});
  double fraction = 0;  // a progress handler, as the model manager has
  for (auto _ : state) {
    std::filesystem::remove_all(downloader.downloadFolder());
    try {
      downloader.transferArchive([&fraction](double value, const std::string&) { fraction = value; }, {});
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
    }
    if (fraction != 0.9) state.SkipWithError("the transfer did not finish");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kArchiveSize));
}

void BM_ModelArchive256MiB_reference(benchmark::State& state) {
  auto& f = fixture();
  bench::curlReference(state, f.server.baseUrl() + "/parakeet-tdt-0.6b-v3.tar", f.dir / "curl.tar", kArchiveSize);
}

}  // namespace

BENCHMARK(BM_ModelArchive256MiB_ours)
    ->Name("BM_ModelArchive256MiB/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ModelArchive256MiB_reference)
    ->Name("BM_ModelArchive256MiB/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
