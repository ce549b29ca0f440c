// Download throughput of the resumable transfer against the curl command,
// both fetching the same 64 MiB file from the fake hub on loopback.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "base/http_client.h"
#include "base/serial_queue.h"
#include "hearken/download_utils.h"
#include "hearken/model_hub.h"
#include "testing/hub_server.h"
#include "testing/temp_dir.h"
#include "../support/download_reference.h"

namespace {

constexpr std::size_t kFileSize = 64u << 20;
const std::string kRepo = "Hearkenworks/bench";

struct Fixture {
  Fixture() {
    hub.addFile(kRepo, "weights.bin", bench::patternedBytes(kFileSize));
  }
  qmtest::HubServer hub;
  qmtest::TempDir dir;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Download64MiB_ours(benchmark::State& state) {
  auto& f = fixture();
  hearken::ModelHub hub(hearken::HubServices(std::make_shared<base::HttpClient>(),
                                             std::make_shared<base::SerialQueue>("bench.download.timers"), nullptr,
                                             nullptr, hearken::fixedEnvironment({{"REGISTRY_URL", f.hub.baseUrl()}})));
  hearken::FileTransferRequest request;
  request.path = "weights.bin";
  request.size = static_cast<std::int64_t>(kFileSize);
  request.repo = kRepo;
  request.destination = f.dir / "ours.bin";
  std::int64_t received = 0;  // a progress handler, as every real caller has
  request.progress = [&received](std::int64_t written, std::int64_t) { received = written; };
  for (auto _ : state) {
    std::filesystem::remove(request.destination);
    const auto outcome = hearken::DownloadUtils::downloadFile(hub.session(), request, hearken::CancellationToken());
    if (outcome != hearken::FileDownloadOutcome::downloaded || received != request.size) {
      state.SkipWithError("download failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

void BM_Download64MiB_reference(benchmark::State& state) {
  auto& f = fixture();
  bench::curlReference(state, f.hub.baseUrl() + "/" + kRepo + "/resolve/main/weights.bin", f.dir / "curl.bin",
                       kFileSize);
}

}  // namespace

BENCHMARK(BM_Download64MiB_ours)->Name("BM_Download64MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download64MiB_reference)->Name("BM_Download64MiB/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
