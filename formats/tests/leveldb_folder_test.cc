// Differential tests: folders written by libleveldb, with and without
// Snappy, with deletions and overwrites, across log-to-table flushes and
// reused logs, read back by our readers with exactly libleveldb's view.

#include <gtest/gtest.h>
#include <leveldb/db.h>
#include <leveldb/options.h>
#include <leveldb/write_batch.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "formats/leveldb_folder.h"
#include "testing/temp_dir.h"

namespace formats {
namespace {

using View = std::map<std::string, std::string>;

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct Writer {
  bool compression = true;
  std::size_t writeBuffer = 64 << 10;  // small, so the log is flushed into tables often
  bool reuseLogs = false;
};

std::unique_ptr<leveldb::DB> open(const std::filesystem::path& dir, const Writer& w) {
  leveldb::Options options;
  options.create_if_missing = true;
  options.compression = w.compression ? leveldb::kSnappyCompression : leveldb::kNoCompression;
  options.write_buffer_size = w.writeBuffer;
  options.reuse_logs = w.reuseLogs;
  leveldb::DB* db = nullptr;
  const auto status = leveldb::DB::Open(options, dir.string(), &db);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return std::unique_ptr<leveldb::DB>(db);
}

View theirView(const std::filesystem::path& dir) {
  leveldb::Options options;
  leveldb::DB* raw = nullptr;
  EXPECT_TRUE(leveldb::DB::Open(options, dir.string(), &raw).ok());
  std::unique_ptr<leveldb::DB> db(raw);
  View view;
  std::unique_ptr<leveldb::Iterator> it(db->NewIterator(leveldb::ReadOptions()));
  for (it->SeekToFirst(); it->Valid(); it->Next()) view[it->key().ToString()] = it->value().ToString();
  return view;
}

View ourView(const std::filesystem::path& dir, LevelDBFolderRead* readOut = nullptr) {
  auto read = readLevelDBFolder(dir);
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().message);
  if (!read.ok()) return {};
  EXPECT_FALSE(read->isCorrupt);
  View view;
  for (auto i : liveLevelDBRecords(read->records)) view[read->records[i].key] = read->records[i].value;
  if (readOut) *readOut = std::move(*read);
  return view;
}

// Writes a mix of puts, overwrites and deletions; keys and values vary in
// size (some values above a block), bytes above 0x7f included.
void writeWorkload(leveldb::DB& db, std::mt19937& rng, int operations) {
  for (int i = 0; i < operations; ++i) {
    leveldb::WriteBatch batch;
    for (int j = 0, n = 1 + static_cast<int>(rng() % 5); j < n; ++j) {
      std::string key = "key\xff" + std::to_string(rng() % 3000);
      if (rng() % 5 == 0) {
        batch.Delete(key);
      } else {
        std::string value(rng() % 20 == 0 ? 5000 + rng() % 40000 : rng() % 200, 'a' + static_cast<char>(rng() % 26));
        for (std::size_t k = 0; k < value.size(); k += 1 + rng() % 64) value[k] = static_cast<char>(rng());
        batch.Put(key, value);
      }
    }
    ASSERT_TRUE(db.Write(leveldb::WriteOptions(), &batch).ok());
  }
}

TEST(LevelDBFolder, ReadsFoldersExactlyAsLibleveldbDoes) {
  const Writer writers[] = {{true, 64 << 10, false}, {false, 64 << 10, false}, {true, 4 << 20, true}};
  int seed = 1;
  for (const auto& writer : writers) {
    qmtest::TempDir dir;
    std::mt19937 rng(seed++);
    for (int session = 0; session < 3; ++session) {  // reopened: logs recovered or reused
      auto db = open(dir.path(), writer);
      ASSERT_TRUE(db);
      writeWorkload(*db, rng, 600);
    }
    LevelDBFolderRead read;
    const auto ours = ourView(dir.path(), &read);
    EXPECT_FALSE(read.files.empty());
    EXPECT_EQ(ours, theirView(dir.path())) << "compression " << writer.compression;
    EXPECT_GT(ours.size(), 500u);
  }
}

TEST(LevelDBFolder, SeesDataThatIsOnlyInTheLogAndInTables) {
  qmtest::TempDir dir;
  {
    auto db = open(dir.path(), {true, 4 << 20, false});
    std::mt19937 rng(3);
    writeWorkload(*db, rng, 200);
    db->CompactRange(nullptr, nullptr);  // everything into tables
    ASSERT_TRUE(db->Delete(leveldb::WriteOptions(), "key\xff" "1").ok());
    ASSERT_TRUE(db->Put(leveldb::WriteOptions(), "only-in-log", "fresh").ok());
    // Read while the database is open, as from a running browser.
    LevelDBFolderRead read;
    const auto ours = ourView(dir.path(), &read);
    EXPECT_EQ(ours.at("only-in-log"), "fresh");
    EXPECT_FALSE(ours.contains("key\xff" "1"));
    bool hasTable = false;
    bool hasLog = false;
    for (const auto& f : read.files) {
      hasTable = hasTable || f.ends_with(".ldb");
      hasLog = hasLog || f.ends_with(".log");
    }
    EXPECT_TRUE(hasTable && hasLog);
  }
  EXPECT_EQ(ourView(dir.path()), theirView(dir.path()));
}

TEST(LevelDBFolder, ReportsFolderLevelFailures) {
  qmtest::TempDir dir;
  {
    auto db = open(dir.path(), {});
    std::mt19937 rng(5);
    writeWorkload(*db, rng, 400);
  }
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
    const char* code;
  };
  const Case cases[] = {
      {"no CURRENT", [](const auto& d) { std::filesystem::remove(d / "CURRENT"); }, "leveldb.currentMissing"},
      {"CURRENT names a path", [](const auto& d) { writeText(d / "CURRENT", "MANIFEST-1/x\n"); },
       "leveldb.currentInvalid"},
      {"manifest missing", [](const auto& d) { writeText(d / "CURRENT", "MANIFEST-999999\n"); },
       "leveldb.manifestUnavailable"},
      // Its writer was appending an edit: the edits before it are no sound
      // state (the lost edit may have added the tables that hold the data).
      {"manifest cut inside its last edit",
       [](const auto& d) {
         for (const auto& e : std::filesystem::directory_iterator(d)) {
           if (e.path().filename().string().starts_with("MANIFEST-")) {
             std::filesystem::resize_file(e.path(), std::filesystem::file_size(e.path()) - 1);
           }
         }
       },
       "leveldb.manifestTorn"},
      // One the manifest names: the folder may still hold tables that a
      // compaction left behind.
      {"a live table missing",
       [](const auto& d) {
         const auto read = readLevelDBFolder(d);
         ASSERT_TRUE(read.ok());
         const auto table = std::find_if(read->files.begin(), read->files.end(),
                                         [](const std::string& f) { return f.ends_with(".ldb"); });
         ASSERT_NE(table, read->files.end());
         std::filesystem::remove(d / *table);
       },
       "leveldb.tableMissing"},
  };
  for (const auto& c : cases) {
    qmtest::TempDir copy;
    std::filesystem::copy(dir.path(), copy.path(), std::filesystem::copy_options::recursive);
    c.damage(copy.path());
    const auto read = readLevelDBFolder(copy.path());
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error().code, c.code) << c.name;
  }
}

TEST(LevelDBFolder, SelectsLiveFilesByNumber) {
  LevelDBManifestState state;
  state.liveTableFileNumbers = {3, 12, 20};
  state.logNumber = 9;
  state.previousLogNumber = 7;
  const auto selection = selectLevelDBFiles(
      {"000012.sst", "000012.ldb", "000003.ldb", "000005.log", "000007.log", "000011.log", "000009.log", ".log",
       "x9.log", "CURRENT", "LOCK"},
      state);
  EXPECT_EQ(selection.tableFiles, (std::vector<std::string>{"000003.ldb", "000012.sst"}));
  EXPECT_EQ(selection.missingTableFileNumbers, (std::vector<std::uint64_t>{20}));
  EXPECT_EQ(selection.logFiles, (std::vector<std::string>{"000007.log", "000009.log", "000011.log"}));
  EXPECT_EQ(levelDBFileNumber("+42.log", {".log"}), 42u);
  EXPECT_FALSE(levelDBFileNumber("99999999999999999999.log", {".log"}).has_value());
}

}  // namespace
}  // namespace formats
