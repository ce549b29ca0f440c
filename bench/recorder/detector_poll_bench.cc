// The meeting detectors' cost while nothing happens.
//
// BM_SixDetectorsPollingIdleApplications: six detectors' poll drivers in this
// process, each on its own strand with the real clock, the poll loop's 1 s
// tick and the idle interval of 60 s, each platform's application running
// and the microphone off. Every tick opens a pass (the driver's checks,
// then the idle skip); once a minute a full pass lists the desktop's
// windows (the simulated desktop's window list here: the platforms' own
// scans come with their detectors). Argument 0: the user away from the
// mouse (the back-off stretches the ticks); 1: the user moving it all the
// time (every tick polls, the worst case).
//
// The reference, measured in the same run, is this process with the same
// thread pool and no detector for the same time. Counters: CPU time as a
// percentage of one core with the detectors and without, and the
// detectors' share (the difference). Goal: under 0.5 % of one core.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/serial_queue.h"
#include "platform/sim/devices.h"
#include "platform/sim/sim_platform.h"
#include "platform/screen_capture.h"
#include "plenum/frame/poll_driver.h"
#include "plenum/logging/log_context.h"
#include "../support/cpu_time.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kMeasured = std::chrono::seconds(30);

// CPU percent of one core used by this process over kMeasured.
double measureCpuPercent() {
  const double before = bench::ownCpuSeconds();
  const auto start = Clock::now();
  std::this_thread::sleep_for(kMeasured);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return (bench::ownCpuSeconds() - before) / wall * 100.0;
}

struct IdleDetector {
  IdleDetector(int index, const platform::sim::SimPlatform& sim, std::shared_ptr<plenum::LogContext> log)
      : strand(std::make_shared<base::SerialQueue>("bench-detector-" + std::to_string(index))),
        screens(sim.platform.screenCapture),
        poll(plenum::PollDriver::Options{
            "com.example.app" + std::to_string(index), "App", "app",
            plenum::PlenumLogger(log, "PlenumSdk", "BenchRecorder"), strand, &base::Clock::system(),
            std::chrono::seconds(1), std::chrono::seconds(60), sim.platform.pointer, false, {}, [] { return false; },
            [] { return std::optional<int>(4242); }, [] { return true; }}) {
    poll.start([this] {
      auto pass = poll.begin(false);
      if (!pass) return;
      auto windows = screens->shareableContent();
      benchmark::DoNotOptimize(windows);
      poll.logOpenState(false, false, false);
      fullPasses.fetch_add(1);
    });
    poll.restart();
  }
  ~IdleDetector() { strand->sync([] {}); }

  std::shared_ptr<base::SerialQueue> strand;
  std::shared_ptr<platform::ScreenCapture> screens;
  plenum::PollDriver poll;
  std::atomic<int> fullPasses{0};
};

void BM_SixDetectorsPollingIdleApplications(benchmark::State& state) {
  const bool userActive = state.range(0) == 1;
  auto sim = platform::sim::create();
  sim.desktop->devices().setTimeSinceLastMovement(userActive ? std::chrono::seconds(0) : std::chrono::hours(1));
  auto log = std::make_shared<plenum::LogContext>(nullptr, nullptr);
  double reference = 0, withDetectors = 0;
  for (auto _ : state) {
    reference = measureCpuPercent();
    std::vector<std::unique_ptr<IdleDetector>> detectors;
    for (int i = 0; i < 6; ++i) detectors.push_back(std::make_unique<IdleDetector>(i, sim, log));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // past start-up
    withDetectors = measureCpuPercent();
    detectors.clear();
    state.SetIterationTime(std::chrono::duration<double>(2 * kMeasured).count());
  }
  state.counters["cpu_percent_of_one_core"] = withDetectors;
  state.counters["reference_cpu_percent"] = reference;
  state.counters["detectors_cpu_percent"] = withDetectors - reference;
}
BENCHMARK(BM_SixDetectorsPollingIdleApplications)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
