// Profiling the recorder process: the memory profiling state machine in
// virtual time (stand-in heap profiler), and the real in-process profilers
// of this test program, which links tcmalloc and the CPU profiler as
// plenumhost does: a heap report names the function that holds memory, and
// a CPU profile is captured where perf cannot be used.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/http_client.h"
#include "platform/system_log.h"
#include "base/manual_scheduler.h"
#include "base/serial_queue.h"
#include "plenum/logging/desktop_sdk_sampler.h"
#include "plenum/logging/memory_profile_report.h"
#include "testing/loopback_server.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

// Lines the system log got, "<category> <message>".
class MemoryLog final : public platform::SystemLog {
 public:
  void write(platform::LogLevel, std::string_view, std::string_view category, std::string_view message) override {
    std::lock_guard lock(mutex);
    if (category == "DesktopSdkSampler") lines.emplace_back(message);
  }
  bool has(const std::string& line) const {
    std::lock_guard lock(mutex);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::size_t count(const std::string& prefix) const {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

struct StandInHeap {
  HeapProfilerEntryPoints entryPoints() {
    return {[this](const std::string& prefix) {
              ++starts;
              on = accept;
              this->prefix = prefix;
            },
            [this] { return on; },
            [this] { return std::string("heap profile: 1: 4096 [ 1: 4096] @ heapprofile\n 1: 4096 [ 1: 4096] @ 0x1 0x2\n"); },
            [this] {
              ++stops;
              on = false;
            }};
  }
  bool accept = true, on = false;
  int starts = 0, stops = 0;
  std::string prefix;
};

class MemoryProfiling : public ::testing::Test {
 protected:
  MemoryProfiling() {
    server.put("/upload", [this](const qmtest::ReceivedRequest&, qmtest::ServerResponse& response) {
      ++uploads;
      response.status = 200;
    });
  }
  std::shared_ptr<DesktopSdkSampler> make(std::optional<std::uint64_t> freeDisk = std::nullopt) {
    DesktopSdkSampler::Dependencies deps{http, context, [this] { return std::optional(temp.path()); },
                                         time.makeQueue("memory")};
    deps.heapProfiler = heap.entryPoints();
    deps.freeDiskBytes = [freeDisk] { return freeDisk; };
    return DesktopSdkSampler::create(std::move(deps));
  }
  void update(DesktopSdkSampler& sampler) {
    sampler.updateMemoryProfiling(server.url("/upload"));
    time.runUntilIdle();
  }

  qmtest::TempDir temp;
  qmtest::LoopbackServer server;
  std::atomic<int> uploads{0};
  base::ManualScheduler time;
  std::shared_ptr<MemoryLog> log = std::make_shared<MemoryLog>();
  std::shared_ptr<LogContext> context = std::make_shared<LogContext>(log, nullptr, time);
  std::shared_ptr<base::HttpClient> http = std::make_shared<base::HttpClient>();
  StandInHeap heap;
};

TEST_F(MemoryProfiling, ArmsThenTakesTheInterimAndTheFinalReportAndStops) {
  auto sampler = make();
  update(*sampler);
  EXPECT_TRUE(log->has("Desktop SDK memory profiling armed"));
  EXPECT_EQ(heap.starts, 1);
  time.advance(120s);
  EXPECT_TRUE(log->has("Desktop SDK memory profiling interim capture after 120s"));
  EXPECT_TRUE(log->has("Desktop SDK memory profiling collecting after 120s"));
  EXPECT_EQ(uploads.load(), 1);
  EXPECT_TRUE(heap.on) << "the interim capture leaves the profiler on";
  time.advance(180s);
  update(*sampler);
  EXPECT_TRUE(log->has("Desktop SDK memory profiling still arming, 300s elapsed"));
  time.advance(300s);
  update(*sampler);
  EXPECT_TRUE(log->has("Desktop SDK memory profiling collecting after 600s"));
  EXPECT_EQ(uploads.load(), 2);
  EXPECT_EQ(heap.stops, 1);
  // Idle again: the old disarm time-out does nothing, the next request arms anew.
  time.advance(1800s);
  EXPECT_EQ(log->count("Desktop SDK memory profiling disarmed"), 0u);
  update(*sampler);
  EXPECT_EQ(heap.starts, 2);
  // No temporary file stays behind but the heap profiler's own prefix.
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) ADD_FAILURE() << entry.path();
}

TEST_F(MemoryProfiling, UncollectedProfilingStopsAfterHalfAnHour) {
  auto sampler = make();
  update(*sampler);
  time.advance(1800s);
  EXPECT_TRUE(log->has("Desktop SDK memory profiling disarmed: no collection within 1800s"));
  EXPECT_EQ(heap.stops, 1);
  EXPECT_EQ(uploads.load(), 1);  // the interim report only
}

TEST_F(MemoryProfiling, ArmingNeedsTheProfilerAndFreeDisk) {
  {
    auto sampler = make(DesktopSdkSampler::kMinimumFreeDisk);  // exactly 8 GiB - 1: too little
    update(*sampler);
    EXPECT_TRUE(log->has("Desktop SDK memory profiling failed to arm: insufficient free disk for the allocation journal"));
    EXPECT_EQ(heap.starts, 0);
  }
  {
    heap.accept = false;
    auto sampler = make(DesktopSdkSampler::kMinimumFreeDisk + 1);
    update(*sampler);
    EXPECT_TRUE(log->has("Desktop SDK memory profiling failed to arm: turn_on_stack_logging rejected malloc mode"));
  }
}

[[gnu::noinline]] std::unique_ptr<char[]> holdMemoryForTheReport() {
  auto block = std::make_unique<char[]>(3 << 20);
  std::fill_n(block.get(), 3 << 20, 'x');
  return block;
}

TEST(InProcessProfilers, TheHeapReportNamesWhereMemoryIsHeld) {
  auto heap = HeapProfilerEntryPoints::bind();
  ASSERT_TRUE(heap) << "this program links tcmalloc";
  qmtest::TempDir temp;
  heap->start((temp.path() / "journal").string());
  ASSERT_TRUE(heap->running());
  auto held = holdMemoryForTheReport();
  const std::string profile = heap->profile();
  heap->stop();
  base::ManualScheduler time;
  const auto report = nlohmann::json::parse(buildMemoryProfileReport(time, 600.5, profile));
  EXPECT_EQ(report["window_secs"], 600);
  EXPECT_GE(report["bytes_total_sampled"].get<std::uint64_t>(), 3u << 20);
  ASSERT_FALSE(report["sites"].empty());
  bool named = false;
  for (const auto& site : report["sites"]) {
    EXPECT_EQ(site["frames"].size(), site["frame_addresses"].size());
    if (site["bytes"].get<std::uint64_t>() < (3u << 20)) continue;
    for (const auto& frame : site["frames"]) named = named || frame.get<std::string>().find("holdMemoryForTheReport") != std::string::npos;
  }
  EXPECT_TRUE(named) << report["sites"].dump(1);
  EXPECT_GE(report["malloc_in_use_bytes"].get<std::uint64_t>(), 3u << 20);
}

TEST(InProcessProfilers, WithoutPerfTheCpuProfileComesFromTheInProcessProfiler) {
  qmtest::TempDir temp;
  qmtest::LoopbackServer server;
  std::string body;
  std::mutex mutex;
  server.put("/profile", [&](const qmtest::ReceivedRequest& request, qmtest::ServerResponse& response) {
    std::lock_guard lock(mutex);
    body = request.body;
    response.status = 200;
  });
  auto log = std::make_shared<MemoryLog>();
  auto context = std::make_shared<LogContext>(log, nullptr);
  DesktopSdkSampler::Dependencies deps{std::make_shared<base::HttpClient>(), context,
                                       [&] { return std::optional(temp.path()); },
                                       std::make_shared<base::SerialQueue>("memory"), "/nonexistent/perf", 1s};
  auto sampler = DesktopSdkSampler::create(std::move(deps));
  // Something to sample.
  std::atomic<bool> busy{true};
  std::thread spin([&] {
    volatile double x = 0;
    while (busy) x = x + 1.0;
  });
  sampler->startCpuProfile(server.url("/profile"));
  busy = false;
  spin.join();
  EXPECT_TRUE(log->has("Desktop SDK profiling captured with sample fallback")) << ::testing::PrintToString(log->lines);
  std::lock_guard lock(mutex);
  EXPECT_EQ(body.rfind("PK", 0), 0u) << "a zip archive";
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) ADD_FAILURE() << entry.path();
}

}  // namespace
}  // namespace plenum
