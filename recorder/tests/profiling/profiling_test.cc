// Profiling the recorder process: the memory profiling state machine in
// virtual time (stand-in heap profiler), and the real in-process profilers
// of this test program, which links tcmalloc and the CPU profiler as
// plenumhost does: a heap report names the function that holds memory, and
// a CPU profile is captured where perf cannot be used.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/http_client.h"
#include "platform/system_log.h"
#include "base/manual_scheduler.h"
#include "base/serial_queue.h"
#include "plenum/logging/desktop_sdk_sampler.h"
#include "plenum/logging/heap_journal_folder.h"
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

// Stands in for the heap profiler: it writes one profile into its journal
// when it starts, as the real one does as the heap grows.
struct StandInHeap {
  HeapProfilerEntryPoints entryPoints() {
    return {[this](const std::string& prefix) {
              ++starts;
              on = accept;
              this->prefix = prefix;
              std::ofstream(prefix + ".0001.heap") << profile;
            },
            [this] { return on; }, [this] { return profile; },
            [this] {
              ++stops;
              on = false;
            }};
  }
  bool accept = true, on = false;
  int starts = 0, stops = 0;
  std::string prefix;
  std::string profile = "heap profile: 1: 4096 [ 1: 4096] @ heapprofile\n 1: 4096 [ 1: 4096] @ 0x1 0x2\n";
};

constexpr std::uint64_t kMiB = 1 << 20;

class MemoryProfiling : public ::testing::Test {
 protected:
  MemoryProfiling() {
    server.put("/upload", [this](const qmtest::ReceivedRequest&, qmtest::ServerResponse& response) {
      ++uploads;
      response.status = 200;
    });
  }
  // `journalFree`: what the journal's volume has available. The runtime
  // folder answers as a small tmpfs would.
  std::shared_ptr<DesktopSdkSampler> make(std::optional<std::uint64_t> journalFree = std::nullopt) {
    DesktopSdkSampler::Dependencies deps{http, context, [this] { return std::optional(temp.path()); },
                                         time.makeQueue("memory")};
    deps.heapProfiler = heap.entryPoints();
    deps.journalRoot = [this]() -> base::OsResult<std::filesystem::path> {
      if (noJournalRoot) return base::failure(*noJournalRoot);
      return journal.path();
    };
    deps.freeDiskBytes = [this, journalFree](const std::filesystem::path& folder) -> std::optional<std::uint64_t> {
      if (folder == journal.path()) return journalFree;
      return 100 * kMiB;
    };
    return DesktopSdkSampler::create(std::move(deps));
  }
  void update(DesktopSdkSampler& sampler) {
    sampler.updateMemoryProfiling(server.url("/upload"));
    time.runUntilIdle();
  }
  // The folder the heap profiler was last started in.
  std::filesystem::path journalFolder() const { return std::filesystem::path(heap.prefix).parent_path(); }
  std::vector<std::filesystem::path> contents(const std::filesystem::path& folder) const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path());
    return found;
  }

  qmtest::TempDir temp;
  qmtest::TempDir journal;
  std::optional<base::OsError> noJournalRoot;  // why the journal root cannot be had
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
  // The journal goes to a private folder on disk of this arming, which holds its lock.
  EXPECT_EQ(journalFolder().parent_path(), journal.path());
  EXPECT_EQ(journalFolder().filename().string().rfind("heap-journal-" + std::to_string(::getpid()) + "-", 0), 0u);
  EXPECT_EQ(std::filesystem::status(journalFolder()).permissions(), std::filesystem::perms::owner_all);
  EXPECT_TRUE(abandonedHeapJournals(journal.path()).empty());
  time.advance(120s);
  EXPECT_TRUE(log->has("Desktop SDK memory profiling interim capture after 120s"));
  EXPECT_TRUE(log->has("Desktop SDK memory profiling collecting after 120s"));
  EXPECT_EQ(uploads.load(), 1);
  EXPECT_TRUE(heap.on) << "the interim capture leaves the profiler on";
  EXPECT_EQ(contents(journalFolder()), std::vector<std::filesystem::path>{journalFolder() / "lock"})
      << "the journal so far is removed, the lock stays";
  time.advance(180s);
  update(*sampler);
  EXPECT_TRUE(log->has("Desktop SDK memory profiling still arming, 300s elapsed"));
  time.advance(300s);
  update(*sampler);
  EXPECT_TRUE(log->has("Desktop SDK memory profiling collecting after 600s"));
  EXPECT_TRUE(log->has("Desktop SDK memory profile built: 1 blocks enumerated, 1 sampled, stride 1, 1 sites, "
                       "0 dropped, 0 sites dropped, 0 implausible"));
  EXPECT_EQ(uploads.load(), 2);
  EXPECT_EQ(heap.stops, 1);
  EXPECT_FALSE(std::filesystem::exists(journalFolder()));
  // Idle again: the old disarm time-out does nothing, the next request arms anew.
  time.advance(1800s);
  EXPECT_EQ(log->count("Desktop SDK memory profiling disarmed"), 0u);
  update(*sampler);
  EXPECT_EQ(heap.starts, 2);
  EXPECT_EQ(contents(temp.path()), std::vector<std::filesystem::path>{}) << "no report or archive stays behind";
}

TEST_F(MemoryProfiling, UncollectedProfilingStopsAfterHalfAnHour) {
  auto sampler = make();
  update(*sampler);
  time.advance(1800s);
  EXPECT_TRUE(log->has("Desktop SDK memory profiling disarmed: no collection within 1800s"));
  EXPECT_EQ(heap.stops, 1);
  EXPECT_EQ(uploads.load(), 1);  // the interim report only
  EXPECT_FALSE(std::filesystem::exists(journalFolder()));
}

TEST_F(MemoryProfiling, AHeapWithoutLiveBlocksUploadsNothing) {
  heap.profile = "heap profile: 0: 0 [ 0: 0] @ heapprofile\n";
  auto sampler = make();
  update(*sampler);
  time.advance(600s);
  update(*sampler);
  EXPECT_EQ(log->count("Desktop SDK memory profile failed: zone enumeration produced no blocks"), 2u);
  EXPECT_EQ(uploads.load(), 0);
  EXPECT_EQ(heap.stops, 1) << "the final collection still stops the profiler";
  EXPECT_FALSE(std::filesystem::exists(journalFolder()));
}

// The journal's own volume is asked, not the runtime folder's small tmpfs,
// for room for the profiles the heap profiler writes.
TEST_F(MemoryProfiling, ArmingNeedsRoomForTheJournalOnItsOwnVolume) {
  const std::pair<std::optional<std::uint64_t>, bool> cases[] = {
      {200 * 1024 * kMiB, true},                                // a disk
      {DesktopSdkSampler::kMinimumFreeDisk, true},              // 1 GiB
      {DesktopSdkSampler::kMinimumFreeDisk - 1, false},
      {std::nullopt, true},                                     // unknown
  };
  for (const auto& [free, arms] : cases) {
    log->lines.clear();
    heap.starts = 0;
    auto sampler = make(free);
    update(*sampler);
    EXPECT_EQ(heap.starts, arms ? 1 : 0) << free.value_or(0);
    EXPECT_EQ(log->has("Desktop SDK memory profiling failed to arm: insufficient free disk for the allocation journal"),
              !arms);
    heap.on = false;
  }
  heap.accept = false;
  auto sampler = make();
  update(*sampler);
  EXPECT_TRUE(log->has("Desktop SDK memory profiling failed to arm: turn_on_stack_logging rejected malloc mode"));
  EXPECT_FALSE(std::filesystem::exists(journalFolder()));
}

// A journal that no one holds goes at the next arming; one whose lock is
// held stays, whatever pid its name tells (a process in another PID
// namespace, sharing the cache folder, holds it).
TEST_F(MemoryProfiling, ArmingRemovesTheJournalsNoOneHolds) {
  const auto ended = journal / "heap-journal-1-abcdef";
  const auto held = journal / "heap-journal-2147483647-abcdef";
  for (const auto& folder : {ended, held}) {
    std::filesystem::create_directory(folder);
    std::ofstream(folder / "lock");
    std::ofstream(folder / "plenum-heap.0001.heap") << "heap profile";
  }
  const int lock = ::open((held / "lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  auto sampler = make();
  update(*sampler);
  EXPECT_FALSE(std::filesystem::exists(ended));
  EXPECT_TRUE(std::filesystem::exists(held / "plenum-heap.0001.heap"));
  ::close(lock);
}

// Without a folder for the journal, arming fails and says why.
TEST_F(MemoryProfiling, WithoutAFolderForTheJournalArmingFailsWithThatCause) {
  auto sampler = make();
  noJournalRoot = base::OsError::refused(EPERM, "/home/someone/.cache/plenum", "is not private");
  update(*sampler);
  EXPECT_TRUE(log->has("Desktop SDK memory profiling has no folder for the allocation journal: "
                       "/home/someone/.cache/plenum: is not private"))
      << ::testing::PrintToString(log->lines);
  EXPECT_FALSE(log->has("Desktop SDK memory profiling failed to arm: turn_on_stack_logging rejected malloc mode"));
  EXPECT_EQ(heap.starts, 0);
  EXPECT_FALSE(log->has("Desktop SDK memory profiling armed"));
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
  PlenumLogger logger(std::make_shared<LogContext>(nullptr, nullptr, time), "PlenumSdk", "DesktopSdkSampler");
  const auto text = buildMemoryProfileReport(logger, 600.5, profile);
  ASSERT_TRUE(text);
  const auto report = nlohmann::json::parse(*text);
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

// The report's block count is tcmalloc's own: blocks the program takes and
// gives back move it by as many, whether they share pages with others or
// have pages of their own, on this thread or another.
TEST(InProcessProfilers, TheReportCountsTheBlocksTheProgramHolds) {
  base::ManualScheduler time;
  PlenumLogger logger(std::make_shared<LogContext>(nullptr, nullptr, time), "PlenumSdk", "DesktopSdkSampler");
  auto blocksInUse = [&]() -> std::int64_t {
    const auto text = buildMemoryProfileReport(logger, 600, "heap profile: 1: 64 [ 1: 64] @ heapprofile\n"
                                                            " 1: 64 [ 1: 64] @ 0x1\n");
    return text ? nlohmann::json::parse(*text)["malloc_blocks_in_use"].get<std::int64_t>() : -1;
  };
  constexpr std::size_t kSizes[] = {8, 24, 100, 700, 3000, 20000};
  constexpr std::int64_t kSmall = 6000, kLarge = 8, kOnAnotherThread = 500;
  std::vector<std::unique_ptr<char[]>> held;
  held.reserve(kSmall + kLarge + kOnAnotherThread);
  // Slack for what the report's own building keeps at the moment it counts.
  constexpr std::int64_t kSlack = 16;

  const std::int64_t before = blocksInUse();
  ASSERT_GE(before, 0);
  for (std::int64_t i = 0; i < kSmall; ++i) held.push_back(std::make_unique_for_overwrite<char[]>(kSizes[i % 6]));
  for (std::int64_t i = 0; i < kLarge; ++i) held.push_back(std::make_unique_for_overwrite<char[]>(1 << 20));
  const std::int64_t holding = blocksInUse();
  std::thread([&] {
    for (std::int64_t i = 0; i < kOnAnotherThread; ++i) {
      held.push_back(std::make_unique_for_overwrite<char[]>(kSizes[i % 6]));
    }
  }).join();
  const std::int64_t holdingMore = blocksInUse();
  held.clear();
  const std::int64_t after = blocksInUse();

  EXPECT_GE(holding - before, kSmall + kLarge);
  EXPECT_LE(holding - before, kSmall + kLarge + kSlack);
  EXPECT_GE(holdingMore - holding, kOnAnotherThread);
  EXPECT_LE(holdingMore - holding, kOnAnotherThread + kSlack);
  EXPECT_LE(std::abs(after - before), kSlack) << "before " << before << ", after " << after;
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
