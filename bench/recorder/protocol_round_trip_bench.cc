// Command round trips with plenumhost through its real pipes: a "log"
// command carrying 4 KiB (and one carrying 1 MB), answered on descriptor 3.
// The reference, measured in the same run, is the same line echoed by
// /bin/cat through a pipe pair (the cost of the pipes and the processes
// alone). Goals: 10,000 round trips a second of 4 KiB with p99 under 1 ms;
// a 1 MB line under 5 ms.
//
// Counters: round trips per second, p50 and p99 latency for both, and the
// ratio of plenumhost's mean latency to the reference's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <new>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/environment.h"
#include "base/fd_io.h"
#include "base/spawn.h"
#include "base/unique_fd.h"
#include "testing/plenum_client.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// /bin/cat between two pipes.
class EchoProcess {
 public:
  EchoProcess() {
    auto in = base::makePipe();
    auto out = base::makePipe();
    if (!in || !out) throw std::runtime_error("pipe");
    base::SpawnSpec spec{"/bin/cat", {}, base::environmentEntries(base::currentEnvironment())};
    spec.descriptors = {{0, in->read.get()}, {1, out->write.get()}, {2, 2}};
    auto pid = base::spawnProcess(spec);
    if (!pid) throw std::runtime_error(pid.error().message);
    pid_ = *pid;
    input_ = std::move(in->write);
    output_ = std::move(out->read);
  }
  ~EchoProcess() {
    input_.reset();
    output_.reset();
    int status;
    waitpid(pid_, &status, 0);
  }
  void roundTrip(const std::string& line) {
    // A line longer than a pipe holds is written while it is read back:
    // cat blocks on its full output pipe until the answer is read.
    if (line.size() <= kPipeHolds) {
      if (!base::writeAll(input_.get(), line)) throw std::runtime_error("write");
      readBack(line.size());
      return;
    }
    bool wrote = false;
    std::thread writer([&] { wrote = base::writeAll(input_.get(), line).ok(); });
    const bool read = readBack(line.size(), std::nothrow);
    writer.join();
    if (!wrote) throw std::runtime_error("write");
    if (!read) throw std::runtime_error("read");
  }

 private:
  static constexpr std::size_t kPipeHolds = 65536;

  bool readBack(std::size_t size, std::nothrow_t) {
    std::size_t received = 0;
    char buffer[65536];
    while (received < size) {
      ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
      if (n <= 0) return false;
      received += static_cast<std::size_t>(n);
    }
    return true;
  }
  void readBack(std::size_t size) {
    if (!readBack(size, std::nothrow)) throw std::runtime_error("read");
  }

  pid_t pid_ = -1;
  base::UniqueFd input_;
  base::UniqueFd output_;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

// Argument: the size of the logged text in bytes.
void BM_ProtocolRoundTrip(benchmark::State& state) {
  std::signal(SIGPIPE, SIG_IGN);
  qmtest::TempDir dir;
  const auto scene = dir.write("scene.json", "{}");
  qmtest::PlenumClient plenum({PLENUMHOST_PATH,
                               {{"PLENUM_PLATFORM", scene.string()}, {"XDG_RUNTIME_DIR", dir.path().string()}},
                               dir.path().string()});
  if (!plenum.init()) {
    state.SkipWithError("plenumhost did not answer init");
    return;
  }
  EchoProcess echo;
  const std::string payload(static_cast<std::size_t>(state.range(0)), 'p');
  const std::string echoLine =
      nlohmann::json{{"commandId", "1"}, {"command", "log"}, {"params", {{"log", payload}, {"level", "debug"}}}}.dump() +
      "\n";

  std::vector<double> plenumMicros, echoMicros;
  for (auto _ : state) {
    auto start = Clock::now();
    auto response = plenum.request("log", {{"log", payload}, {"level", "debug"}});
    auto answered = Clock::now();
    if (!response || !response->success) {
      state.SkipWithError("no success response");
      break;
    }
    echo.roundTrip(echoLine);
    auto echoed = Clock::now();
    const double seconds = std::chrono::duration<double>(answered - start).count();
    state.SetIterationTime(seconds);
    plenumMicros.push_back(seconds * 1e6);
    echoMicros.push_back(std::chrono::duration<double, std::micro>(echoed - answered).count());
  }
  if (plenumMicros.empty()) return;
  const double plenumMean = std::accumulate(plenumMicros.begin(), plenumMicros.end(), 0.0) / plenumMicros.size();
  const double echoMean = std::accumulate(echoMicros.begin(), echoMicros.end(), 0.0) / echoMicros.size();
  state.counters["round_trips_per_s"] = 1e6 / plenumMean;
  state.counters["p50_us"] = percentile(plenumMicros, 0.50);
  state.counters["p99_us"] = percentile(plenumMicros, 0.99);
  state.counters["reference_round_trips_per_s"] = 1e6 / echoMean;
  state.counters["reference_p99_us"] = percentile(echoMicros, 0.99);
  state.counters["mean_latency_ratio_vs_reference"] = plenumMean / echoMean;
}

BENCHMARK(BM_ProtocolRoundTrip)->Arg(4096)->UseManualTime()->Iterations(10000)->Unit(benchmark::kMicrosecond);
// A 1 MB line (the protocol takes lines up to 1 MiB): what a line costs as it
// grows (goal: under 5 ms).
BENCHMARK(BM_ProtocolRoundTrip)->Arg(1000000)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
