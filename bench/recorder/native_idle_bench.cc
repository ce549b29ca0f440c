// plenumhost's idle CPU on the native platform, and how it grows with the
// processes on the machine.
//
// BM_NativeIdleCpuWithManyProcesses: the real plenumhost on a private
// desktop (Xvfb, window manager, session and accessibility buses), after
// "init" and past its start-up, measured over 20 s from its own CPU time
// (/proc/<pid>/stat), alternately with nothing else started and with 2,000
// extra processes (sleep) running. Pairs alternate, so both sides see the
// same machine load. Counters: the idle CPU as a percentage of one core with
// the extra processes (min/median/max over the pairs), the same without
// them (the reference), and the ratio of the two per pair. Goal: under 0.5 %
// of one core with 2,000 extra processes, and a ratio near 1 (nothing
// costs per process).

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "base/spawn.h"
#include "testing/desktop_session.h"
#include "testing/plenum_client.h"
#include "testing/temp_dir.h"
#include "../support/cpu_time.h"
#include "../support/measured_values.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kExtraProcesses = 2000;
constexpr auto kMeasured = std::chrono::seconds(20);
constexpr int kPairs = 3;

// Processes that only sleep, ended and reaped with the object.
class Sleepers {
 public:
  explicit Sleepers(int count) {
    for (int i = 0; i < count; ++i) {
      base::SpawnSpec spec{"/usr/bin/sleep", {"3600"}, {}};
      spec.descriptors = {{0, base::SpawnSpec::kDevNull}, {1, base::SpawnSpec::kDevNull}, {2, base::SpawnSpec::kDevNull}};
      if (auto pid = base::spawnProcess(spec)) pids_.push_back(*pid);
    }
  }
  ~Sleepers() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  std::size_t size() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

double idlePercent(pid_t pid) {
  const double before = bench::processCpuSeconds(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(kMeasured);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return (bench::processCpuSeconds(pid) - before) / wall * 100.0;
}

void BM_NativeIdleCpuWithManyProcesses(benchmark::State& state) {
  qmtest::DesktopSession desktop(qmtest::DesktopSession::Options{.accessibility = true});
  qmtest::TempDir dir;
  qmtest::PlenumClient plenum({PLENUMHOST_PATH, {{"XDG_RUNTIME_DIR", dir.path().string()}}, dir.path().string()});
  if (!plenum.init()) {
    state.SkipWithError("plenumhost did not answer init");
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));  // past start-up
  std::vector<double> alone, crowded, ratios;
  for (auto _ : state) {
    for (int pair = 0; pair < kPairs; ++pair) {
      alone.push_back(idlePercent(plenum.pid()));
      Sleepers extra(kExtraProcesses);
      if (extra.size() != kExtraProcesses) {
        state.SkipWithError("could not start the extra processes");
        return;
      }
      std::this_thread::sleep_for(std::chrono::seconds(3));  // their launches are seen
      crowded.push_back(idlePercent(plenum.pid()));
      ratios.push_back(alone.back() > 0 ? crowded.back() / alone.back() : 0);
    }
    state.SetIterationTime(std::chrono::duration<double>(2 * kPairs * kMeasured).count());
  }
  bench::reportSpread(state, "cpu_percent_with_2000_processes", crowded);
  bench::reportSpread(state, "reference_cpu_percent_alone", alone);
  bench::reportSpread(state, "ratio", ratios);
}
BENCHMARK(BM_NativeIdleCpuWithManyProcesses)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
