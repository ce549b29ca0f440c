// Command round trips with plenumhost through its real pipes: a "log"
// command carrying 4 KiB (and one carrying 1 MB), answered on descriptor 3.
// The bench speaks to the pipes itself, as the reference does: the command
// line is made before the clock starts, and the answer is read on the
// measuring thread (plenumhost's standard output and error are drained by a
// thread of their own). The reference, measured in the same run, is the same
// line echoed by /bin/cat through a pipe pair (the cost of the pipes and the
// processes alone). Goals: 10,000 round trips a second of 4 KiB with p99
// under 1 ms; a 1 MB line under 5 ms, its cost growing in proportion to its
// length from 100 KB.
//
// Counters: round trips per second, p50 and p99 latency for both, the ratio
// of plenumhost's mean latency to the reference's, and the CPU time each
// process spends on a line (which, unlike latency, a busy machine leaves
// alone).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <new>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/environment.h"
#include "base/fd_io.h"
#include "base/spawn.h"
#include "base/unique_fd.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

base::Pipe pipeOrThrow() {
  auto pipe = base::makePipe();
  if (!pipe) throw std::runtime_error("pipe");
  return std::move(*pipe);
}

// Reads `fd` to its end, keeping nothing.
void drain(int fd) {
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

// Writes `line` on a thread of its own when the pipe cannot hold it, while
// `read` takes the answer: a peer that answers (or echoes) as it reads must
// not block on a full pipe of ours.
template <class Read>
void writeWhileReading(int fd, const std::string& line, Read&& read) {
  constexpr std::size_t kPipeHolds = 65536;
  if (line.size() <= kPipeHolds) {
    if (!base::writeAll(fd, line)) throw std::runtime_error("write");
    if (!read()) throw std::runtime_error("read");
    return;
  }
  bool wrote = false;
  std::thread writer([&] { wrote = base::writeAll(fd, line).ok(); });
  const bool answered = read();
  writer.join();
  if (!wrote) throw std::runtime_error("write");
  if (!answered) throw std::runtime_error("read");
}

// plenumhost with its four pipes: commands on standard input, protocol lines
// on descriptor 3.
class HostProcess {
 public:
  explicit HostProcess(const qmtest::TempDir& dir) {
    base::Pipe in = pipeOrThrow(), out = pipeOrThrow(), err = pipeOrThrow(), proto = pipeOrThrow();
    auto environment = base::currentEnvironment();
    environment["PLENUM_PLATFORM"] = dir.write("scene.json", "{}").string();
    environment["XDG_RUNTIME_DIR"] = dir.path().string();
    base::SpawnSpec spec{PLENUMHOST_PATH, {}, base::environmentEntries(environment)};
    spec.descriptors = {{0, in.read.get()}, {1, out.write.get()}, {2, err.write.get()}, {3, proto.write.get()}};
    spec.workingDirectory = dir.path();
    auto pid = base::spawnProcess(spec);
    if (!pid) throw std::runtime_error(pid.error().message);
    pid_ = *pid;
    input_ = std::move(in.write);
    protocol_ = std::move(proto.read);
    drains_.emplace_back([fd = std::move(out.read)] { drain(fd.get()); });
    drains_.emplace_back([fd = std::move(err.read)] { drain(fd.get()); });
  }
  ~HostProcess() {
    input_.reset();  // plenumhost ends with its input
    int status;
    waitpid(pid_, &status, 0);
    for (auto& thread : drains_) thread.join();
  }

  pid_t pid() const { return pid_; }

  // A command line with the next command id, without sending it.
  std::string line(const std::string& command, const nlohmann::json& params) {
    lastId_ = std::to_string(nextId_++);
    return nlohmann::json{{"commandId", lastId_}, {"command", command}, {"params", params}}.dump() + "\n";
  }

  // Sends a line made by line() and waits for its response; true on success.
  bool roundTrip(const std::string& line) {
    bool success = false;
    writeWhileReading(input_.get(), line, [&] { return readResponse(lastId_, success); });
    return success;
  }

 private:
  bool readResponse(const std::string& id, bool& success) {
    static constexpr std::string_view kPrefix = "plenum_command|";
    while (true) {
      std::size_t newline;
      while ((newline = buffer_.find('\n')) != std::string::npos) {
        const std::string record = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        if (record.rfind(kPrefix, 0) != 0) continue;
        auto json = nlohmann::json::parse(record.substr(kPrefix.size()), nullptr, false);
        if (!json.is_object() || json.value("type", "") != "response" || json.value("commandId", "") != id) continue;
        success = json.value("status", "") == "success";
        return true;
      }
      char chunk[4096];
      ssize_t n = ::read(protocol_.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  base::UniqueFd input_;
  base::UniqueFd protocol_;
  std::string buffer_;
  std::vector<std::thread> drains_;
  std::uint64_t nextId_ = 1;
  std::string lastId_;
};

// /bin/cat between two pipes.
class EchoProcess {
 public:
  EchoProcess() {
    base::Pipe in = pipeOrThrow(), out = pipeOrThrow();
    base::SpawnSpec spec{"/bin/cat", {}, base::environmentEntries(base::currentEnvironment())};
    spec.descriptors = {{0, in.read.get()}, {1, out.write.get()}, {2, 2}};
    auto pid = base::spawnProcess(spec);
    if (!pid) throw std::runtime_error(pid.error().message);
    pid_ = *pid;
    input_ = std::move(in.write);
    output_ = std::move(out.read);
  }
  ~EchoProcess() {
    input_.reset();
    output_.reset();
    int status;
    waitpid(pid_, &status, 0);
  }
  void roundTrip(const std::string& line) {
    writeWhileReading(input_.get(), line, [&] { return readBack(line.size()); });
  }
  pid_t pid() const { return pid_; }

 private:
  bool readBack(std::size_t size) {
    std::size_t received = 0;
    char buffer[65536];
    while (received < size) {
      ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      received += static_cast<std::size_t>(n);
    }
    return true;
  }

  pid_t pid_ = -1;
  base::UniqueFd input_;
  base::UniqueFd output_;
};

// CPU time the process `pid` has run so far, all its threads, in
// microseconds (the scheduler's own count: exact, and the same on a busy
// machine as on an idle one).
double cpuMicros(pid_t pid) {
  double total = 0;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double nanos = 0;
    if (schedstat >> nanos) total += nanos / 1000;
  }
  return total;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

// plenumhost answered its init; the benchmark is skipped when not.
bool initialised(benchmark::State& state, HostProcess& plenum) {
  std::signal(SIGPIPE, SIG_IGN);
  if (plenum.roundTrip(plenum.line("init", {{"config", "{}"}}))) return true;
  state.SkipWithError("plenumhost did not answer init");
  return false;
}

// One line's round trip through plenumhost, then through the reference, in
// microseconds; none (and the benchmark skipped) when plenumhost did not
// answer with success.
struct RoundTrips {
  double plenum = 0;
  double reference = 0;
};
std::optional<RoundTrips> timedRoundTrips(benchmark::State& state, HostProcess& plenum, EchoProcess& echo,
                                          const std::string& line) {
  const auto start = Clock::now();
  const bool success = plenum.roundTrip(line);
  const auto answered = Clock::now();
  if (!success) {
    state.SkipWithError("no success response");
    return std::nullopt;
  }
  echo.roundTrip(line);
  const auto echoed = Clock::now();
  return RoundTrips{std::chrono::duration<double, std::micro>(answered - start).count(),
                    std::chrono::duration<double, std::micro>(echoed - answered).count()};
}

// Argument: the size of the logged text in bytes.
void BM_ProtocolRoundTrip(benchmark::State& state) {
  qmtest::TempDir dir;
  HostProcess plenum(dir);
  if (!initialised(state, plenum)) return;
  EchoProcess echo;
  const nlohmann::json params = {{"log", std::string(static_cast<std::size_t>(state.range(0)), 'p')},
                                 {"level", "debug"}};

  std::vector<double> plenumMicros, echoMicros;
  const double plenumCpuBefore = cpuMicros(plenum.pid()), echoCpuBefore = cpuMicros(echo.pid());
  for (auto _ : state) {
    const auto timed = timedRoundTrips(state, plenum, echo, plenum.line("log", params));
    if (!timed) break;
    state.SetIterationTime(timed->plenum / 1e6);
    plenumMicros.push_back(timed->plenum);
    echoMicros.push_back(timed->reference);
  }
  if (plenumMicros.empty()) return;
  const double plenumCpu = (cpuMicros(plenum.pid()) - plenumCpuBefore) / plenumMicros.size();
  const double echoCpu = (cpuMicros(echo.pid()) - echoCpuBefore) / echoMicros.size();
  state.counters["cpu_us_per_line"] = plenumCpu;
  state.counters["reference_cpu_us_per_line"] = echoCpu;
  state.counters["cpu_ratio_vs_reference"] = plenumCpu / echoCpu;
  const double plenumMean = std::accumulate(plenumMicros.begin(), plenumMicros.end(), 0.0) / plenumMicros.size();
  const double echoMean = std::accumulate(echoMicros.begin(), echoMicros.end(), 0.0) / echoMicros.size();
  state.counters["round_trips_per_s"] = 1e6 / plenumMean;
  state.counters["p50_us"] = percentile(plenumMicros, 0.50);
  state.counters["p99_us"] = percentile(plenumMicros, 0.99);
  state.counters["reference_round_trips_per_s"] = 1e6 / echoMean;
  state.counters["reference_p50_us"] = percentile(echoMicros, 0.50);
  state.counters["reference_p99_us"] = percentile(echoMicros, 0.99);
  state.counters["mean_latency_ratio_vs_reference"] = plenumMean / echoMean;
}

// How a line's cost grows with its length: lines of 100 KB and of 1 MB in
// turn, for plenumhost and for the reference. The growth exponent is
// log10(median time of 1 MB / median time of 100 KB): 1 when a line costs
// time in proportion to its length.
void BM_ProtocolLineGrowth(benchmark::State& state) {
  qmtest::TempDir dir;
  HostProcess plenum(dir);
  if (!initialised(state, plenum)) return;
  EchoProcess echo;
  constexpr std::size_t kSizes[] = {100'000, 1'000'000};
  std::vector<double> plenumMicros[2], echoMicros[2];
  for (auto _ : state) {
    double iteration = 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const auto timed = timedRoundTrips(
          state, plenum, echo, plenum.line("log", {{"log", std::string(kSizes[k], 'p')}, {"level", "debug"}}));
      if (!timed) return;
      iteration += timed->plenum / 1e6;
      plenumMicros[k].push_back(timed->plenum);
      echoMicros[k].push_back(timed->reference);
    }
    state.SetIterationTime(iteration);
  }
  if (plenumMicros[0].empty()) return;
  auto exponent = [](const std::vector<double>* micros) {
    return std::log10(percentile(micros[1], 0.5) / percentile(micros[0], 0.5));
  };
  state.counters["p50_100KB_us"] = percentile(plenumMicros[0], 0.5);
  state.counters["p50_1MB_us"] = percentile(plenumMicros[1], 0.5);
  state.counters["growth_exponent"] = exponent(plenumMicros);
  state.counters["reference_p50_100KB_us"] = percentile(echoMicros[0], 0.5);
  state.counters["reference_p50_1MB_us"] = percentile(echoMicros[1], 0.5);
  state.counters["reference_growth_exponent"] = exponent(echoMicros);
  state.counters["p50_1MB_ratio_vs_reference"] = percentile(plenumMicros[1], 0.5) / percentile(echoMicros[1], 0.5);
}

BENCHMARK(BM_ProtocolRoundTrip)->Arg(4096)->UseManualTime()->Iterations(10000)->Unit(benchmark::kMicrosecond);
// A 1 MB line (the protocol takes lines up to 1 MiB): what a line costs as it
// grows (goal: under 5 ms).
BENCHMARK(BM_ProtocolRoundTrip)->Arg(1000000)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtocolLineGrowth)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
