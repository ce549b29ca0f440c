// The Meet reader's growth: `readerdump meet` over Meet IndexedDB folders
// written by libleveldb at 1x, 4x and 16x of 8 MB of user data (the browser's
// file sizes: 2 MB tables, a log up to 4 MB), against libleveldb's own
// iterator over the same folder, each in a child process so that its peak
// memory is its own (ru_maxrss).
//
//   build/bench/recorder/plenum_meet_growth_bench
//
// Counters per size: scan time and peak memory of ours and of the reference
// (min/median/max of the runs), the largest file read, and our peak above
// an empty folder's as a multiple of that file. The growth exponents over
// 1x..16x (against the folders' sizes; times above an empty folder's run,
// which is the program's start) are printed at the end. Goals: peak memory above the empty run at
// most 1.5x the largest file read; exponents at most 1.0.

#include <benchmark/benchmark.h>
#include <leveldb/db.h>
#include <leveldb/write_batch.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "../support/measured_values.h"
#include "base/spawn.h"
#include "meet_store_records.h"
#include "testing/temp_dir.h"

namespace {

using namespace plenum::meettest;
using Clock = std::chrono::steady_clock;
using bench::median;
constexpr std::size_t kUnitBytes = 8u << 20;
constexpr int kRuns = 3;

std::string bulkValue(std::mt19937& rng, std::size_t size) { return storedText(bench::browserLikeText(rng, size)); }

// A browser config folder whose Default profile holds a Meet IndexedDB
// folder of about `bytes` of user data: the store names, a registration
// every 500 records, and bulk records of another store, some overwritten.
struct MeetFolder {
  qmtest::TempDir config;
  std::filesystem::path folder;
  std::uintmax_t largestFile = 0;
  std::uintmax_t totalBytes = 0;

  explicit MeetFolder(std::size_t bytes) {
    folder = config.path() / "Default" / "IndexedDB" / "https_meet.google.com_0.indexeddb.leveldb";
    std::filesystem::create_directories(folder.parent_path());
    leveldb::Options options;
    options.create_if_missing = true;
    options.compression = leveldb::kSnappyCompression;
    leveldb::DB* raw = nullptr;
    if (!leveldb::DB::Open(options, folder.string(), &raw).ok()) std::abort();
    std::unique_ptr<leveldb::DB> db(raw);
    leveldb::WriteBatch names;
    for (const auto& record : {storeName(kRegistrations, "clientRegistrations"), storeName(kCallControl, "callControlFeature")}) {
      names.Put(record.key, record.value);
    }
    db->Write({}, &names);
    std::mt19937 rng(1);
    std::size_t total = 0;
    for (int i = 0; total < bytes; ++i) {
      leveldb::WriteBatch batch;
      for (int j = 0; j < 50; ++j) {
        const int n = i * 50 + j;
        if (n % 500 == 0) {
          const char digit = "0123456789abcdef"[(n / 500) % 16];
          const auto record = data(kRegistrations, "r" + std::to_string(n / 500 % 64),
                                   storedText(registration(client(digit), "abc-defg-hij", "Weekly " + std::to_string(n))), 0);
          batch.Put(record.key, record.value);
          continue;
        }
        const auto record = data(9, "k" + std::to_string(rng() % (bytes / 700)), bulkValue(rng, 800), 0);
        total += record.key.size() + record.value.size();
        batch.Put(record.key, record.value);
      }
      db->Write({}, &batch);
    }
    db.reset();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      largestFile = std::max(largestFile, entry.file_size());
      totalBytes += entry.file_size();
    }
  }
};

struct Run {
  double seconds = 0;
  double peakMB = 0;
};

// Runs a program to its end; its time and peak resident memory. The
// program is started by a fresh copy of this one (`--measure`), so that its
// peak is not that of a copy of this process, which a child shares until it
// runs its program.
Run measure(const std::string& program, std::vector<std::string> arguments, const std::filesystem::path& scratch) {
  const auto out = scratch / "measured";
  arguments.insert(arguments.begin(), {"--measure", out.string(), program});
  base::SpawnSpec spec{std::filesystem::read_symlink("/proc/self/exe").string(), std::move(arguments), {}};
  spec.descriptors = {{0, base::SpawnSpec::kDevNull}, {1, base::SpawnSpec::kDevNull}, {2, base::SpawnSpec::kDevNull}};
  auto pid = base::spawnProcess(spec);
  if (!pid) std::abort();
  int status = 0;
  ::waitpid(*pid, &status, 0);
  Run run;
  std::FILE* file = std::fopen(out.c_str(), "r");
  if (!file || std::fscanf(file, "%lf %lf", &run.seconds, &run.peakMB) != 2) std::abort();
  std::fclose(file);
  return run;
}

// The child side of measure(): runs argv[3..] and writes its time and peak.
int measureChild(int argc, char** argv) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[3], argv + 3);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::FILE* file = std::fopen(argv[2], "w");
  if (!file) return 1;
  std::fprintf(file, "%f %f\n", seconds, static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::fclose(file);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The reference: every live record through libleveldb's iterator (the
// child side of this program).
int iterate(const char* folder) {
  leveldb::Options options;
  leveldb::DB* raw = nullptr;
  if (!leveldb::DB::Open(options, folder, &raw).ok()) return 1;
  std::unique_ptr<leveldb::DB> db(raw);
  leveldb::ReadOptions read;
  read.fill_cache = false;
  std::unique_ptr<leveldb::Iterator> it(db->NewIterator(read));
  std::size_t bytes = 0;
  for (it->SeekToFirst(); it->Valid(); it->Next()) bytes += it->key().size() + it->value().size();
  return bytes > 0 ? 0 : 1;
}

std::string self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

struct Growth {
  // Times above an empty folder's run (the program's start).
  std::map<int, double> folderMB, ourTime, ourPeak, referenceTime, referencePeak;
};
Growth& growth() {
  static Growth g;
  return g;
}

void BM_MeetReaderGrowth(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  MeetFolder folder(kUnitBytes * scale);
  qmtest::TempDir empty, scratch;
  std::vector<double> ourTime, ourPeak, referenceTime, referencePeak, emptyPeak, emptyTime;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      const auto none = measure(READERDUMP_PATH, {"meet", empty.path().string()}, scratch.path());
      emptyPeak.push_back(none.peakMB);
      emptyTime.push_back(none.seconds * 1000);
      auto ours = measure(READERDUMP_PATH, {"meet", folder.config.path().string()}, scratch.path());
      auto reference = measure(self(), {"--iterate", folder.folder.string()}, scratch.path());
      ourTime.push_back(ours.seconds * 1000);
      ourPeak.push_back(ours.peakMB);
      referenceTime.push_back(reference.seconds * 1000);
      referencePeak.push_back(reference.peakMB);
    }
    state.SetIterationTime(median(ourTime) / 1000);
  }
  const double largestMB = static_cast<double>(folder.largestFile) / (1 << 20);
  state.counters["folder_MB"] = static_cast<double>(folder.totalBytes) / (1 << 20);
  state.counters["largest_file_MB"] = largestMB;
  bench::reportSpread(state, "ms", ourTime);
  bench::reportSpread(state, "peak_MB", ourPeak);
  bench::reportSpread(state, "reference_ms", referenceTime);
  bench::reportSpread(state, "reference_peak_MB", referencePeak);
  state.counters["peak_above_empty_per_largest_file"] = (median(ourPeak) - median(emptyPeak)) / largestMB;
  state.counters["empty_folder_ms"] = median(emptyTime);
  state.counters["empty_folder_peak_MB"] = median(emptyPeak);
  growth().folderMB[scale] = static_cast<double>(folder.totalBytes) / (1 << 20);
  growth().ourTime[scale] = median(ourTime) - median(emptyTime);
  growth().ourPeak[scale] = median(ourPeak);
  growth().referenceTime[scale] = median(referenceTime);
  growth().referencePeak[scale] = median(referencePeak);
}
BENCHMARK(BM_MeetReaderGrowth)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--iterate") return iterate(argv[2]);
  if (argc >= 4 && std::string(argv[1]) == "--measure") return measureChild(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& g = growth();
  // Against the folders' sizes on disk, 1x to 16x.
  auto exponent = [&](const std::map<int, double>& values) -> double {
    if (!values.count(1) || !values.count(16) || values.at(1) <= 0 || !g.folderMB.count(16)) return NAN;
    return std::log(values.at(16) / values.at(1)) / std::log(g.folderMB.at(16) / g.folderMB.at(1));
  };
  std::printf("growth exponent 1x..16x: scan time %.2f (reference %.2f), peak memory %.2f (reference %.2f)\n",
              exponent(g.ourTime), exponent(g.referenceTime), exponent(g.ourPeak), exponent(g.referencePeak));
  return 0;
}
