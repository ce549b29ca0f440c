// Our format readers against libleveldb and libsnappy over the same data, in
// the same run. Each benchmark times both sides alternately and reports
// `speed_ratio` = the reference's median time / ours (above 1: we are faster).
//
//   build/bench/formats/formats_bench
//
// Goals: the folder scan at least as fast as libleveldb's iterator (ratio >=
// 1), Snappy at least 0.8 times libsnappy's speed (ratio >= 0.8).

#include <benchmark/benchmark.h>
#include <leveldb/db.h>
#include <leveldb/write_batch.h>
#include <snappy.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "../support/measured_values.h"
#include "formats/leveldb_folder.h"
#include "formats/snappy.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::median;

// A folder of about 64 MB of user data, written by libleveldb with Snappy,
// some of it overwritten and deleted, most in tables and some in the log.
const std::filesystem::path& folder64MB() {
  static qmtest::TempDir dir;
  static const bool written = [] {
    leveldb::Options options;
    options.create_if_missing = true;
    options.compression = leveldb::kSnappyCompression;
    leveldb::DB* raw = nullptr;
    if (!leveldb::DB::Open(options, dir.path().string(), &raw).ok()) std::abort();
    std::unique_ptr<leveldb::DB> db(raw);
    std::mt19937 rng(1);
    std::size_t total = 0;
    for (int i = 0; total < (64u << 20); ++i) {
      leveldb::WriteBatch batch;
      for (int j = 0; j < 16; ++j) {
        const std::string key = "key-" + std::to_string(rng() % 70000);
        const std::string v = bench::browserLikeText(rng, 200 + rng() % 1800);
        total += key.size() + v.size();
        batch.Put(key, v);
        if (rng() % 10 == 0) batch.Delete("key-" + std::to_string(rng() % 70000));
      }
      db->Write(leveldb::WriteOptions(), &batch);
    }
    return true;
  }();
  (void)written;
  return dir.path();
}

std::size_t scanWithLibleveldb(const std::filesystem::path& dir) {
  leveldb::DB* raw = nullptr;
  if (!leveldb::DB::Open(leveldb::Options(), dir.string(), &raw).ok()) std::abort();
  std::unique_ptr<leveldb::DB> db(raw);
  std::unique_ptr<leveldb::Iterator> it(db->NewIterator(leveldb::ReadOptions()));
  std::size_t bytes = 0;
  for (it->SeekToFirst(); it->Valid(); it->Next()) bytes += it->key().size() + it->value().size();
  return bytes;
}

std::size_t scanWithOurReaders(const std::filesystem::path& dir) {
  auto read = formats::readLevelDBFolder(dir);
  if (!read.ok()) std::abort();
  std::size_t bytes = 0;
  for (auto i : formats::liveLevelDBRecords(read->records)) bytes += read->records[i].key.size() + read->records[i].value.size();
  return bytes;
}

void BM_LevelDBFolderScan64MB(benchmark::State& state) {
  const auto& dir = folder64MB();
  const std::size_t expected = scanWithLibleveldb(dir);  // also settles the folder (its log recovered)
  std::vector<double> ours;
  std::vector<double> theirs;
  for (auto _ : state) {
    auto start = Clock::now();
    const auto oursBytes = scanWithOurReaders(dir);
    const double ourSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    const auto theirBytes = scanWithLibleveldb(dir);
    theirs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    ours.push_back(ourSeconds);
    if (oursBytes != expected || theirBytes != expected) state.SkipWithError("the two scans disagree");
    state.SetIterationTime(ourSeconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(expected) * state.iterations());
  state.counters["ours_ms"] = median(ours) * 1e3;
  state.counters["libleveldb_ms"] = median(theirs) * 1e3;
  state.counters["speed_ratio"] = median(theirs) / median(ours);
}
BENCHMARK(BM_LevelDBFolderScan64MB)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

// Blocks of several sizes and kinds, compressed by libsnappy.
struct SnappyCorpus {
  std::vector<std::string> blocks;
  std::vector<std::size_t> lengths;
  std::size_t total = 0;
};

const SnappyCorpus& snappyCorpus() {
  static const SnappyCorpus corpus = [] {
    SnappyCorpus c;
    std::mt19937 rng(2);
    for (std::size_t size : {4096u, 4096u, 32768u, 65536u, 1u << 20}) {
      for (int kind = 0; kind < 3; ++kind) {
        std::string input = bench::browserLikeText(rng, size);
        if (kind == 1) {
          for (std::size_t i = 0; i < input.size(); i += 3) input[i] = static_cast<char>(rng());
        } else if (kind == 2) {
          for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + (i / 97) % 3);
        }
        std::string block;
        snappy::Compress(input.data(), input.size(), &block);
        c.blocks.push_back(block);
        c.lengths.push_back(input.size());
        c.total += input.size();
      }
    }
    return c;
  }();
  return corpus;
}

void BM_SnappyDecompress(benchmark::State& state) {
  const auto& corpus = snappyCorpus();
  std::vector<char> out(1u << 20);
  std::vector<double> ours;
  std::vector<double> theirs;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int round = 0; round < 20; ++round) {
      for (std::size_t i = 0; i < corpus.blocks.size(); ++i) {
        if (formats::snappyDecompressTo(corpus.blocks[i], out.data(), corpus.lengths[i]) != formats::SnappyStatus::ok) {
          state.SkipWithError("our decompression failed");
        }
        benchmark::DoNotOptimize(out.data());
      }
    }
    const double ourSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (int round = 0; round < 20; ++round) {
      for (const auto& block : corpus.blocks) {
        if (!snappy::RawUncompress(block.data(), block.size(), out.data())) state.SkipWithError("libsnappy failed");
        benchmark::DoNotOptimize(out.data());
      }
    }
    theirs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    ours.push_back(ourSeconds);
    state.SetIterationTime(ourSeconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(corpus.total) * 20 * state.iterations());
  state.counters["ours_ms"] = median(ours) * 1e3;
  state.counters["libsnappy_ms"] = median(theirs) * 1e3;
  state.counters["speed_ratio"] = median(theirs) / median(ours);
}
BENCHMARK(BM_SnappyDecompress)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
