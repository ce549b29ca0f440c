// The log reader on hand-built logs: blocks and padding, fragments across
// blocks, torn tails told apart from damage in the middle, all-or-nothing
// write batches.

#include <gtest/gtest.h>

#include "formats/leveldb_log.h"
#include "leveldb_test_support.h"
#include "testing/temp_dir.h"

namespace formats {
namespace {

using testsupport::BatchEntry;
using testsupport::logOf;
using testsupport::physicalRecord;
using testsupport::writeBatch;

std::vector<std::string> keysOf(const LevelDBLogReadResult& result) {
  std::vector<std::string> keys;
  for (const auto& r : result.records) keys.push_back(r.key);
  return keys;
}

TEST(LevelDBLog, DecodesBatchesWithSequenceNumbersAndDeletions) {
  const auto data = logOf({writeBatch(100, {{true, "a", "1"}, {false, "b", ""}, {true, "c", "3"}}),
                           writeBatch(7, {})});
  const auto result = decodeLevelDBLog(data);
  EXPECT_FALSE(result.isCorrupt);
  EXPECT_FALSE(result.tornTail);
  ASSERT_EQ(result.records.size(), 3u);
  EXPECT_EQ(result.records[0], (LevelDBRecord{LevelDBRecordType::value, "a", "1", 100}));
  EXPECT_EQ(result.records[1], (LevelDBRecord{LevelDBRecordType::deleted, "b", "", 101}));
  EXPECT_EQ(result.records[2], (LevelDBRecord{LevelDBRecordType::value, "c", "3", 102}));
}

TEST(LevelDBLog, JoinsFragmentsAcrossBlocks) {
  const std::string big(80000, 'v');  // first, middle and last in three blocks
  const auto data = logOf({writeBatch(1, {{true, "small", "x"}}), writeBatch(2, {{true, "big", big}}),
                           writeBatch(3, {{true, "after", "y"}})});
  ASSERT_GT(data.size(), 2 * kLevelDBLogBlockSize);
  const auto result = decodeLevelDBLog(data);
  EXPECT_FALSE(result.isCorrupt);
  ASSERT_EQ(keysOf(result), (std::vector<std::string>{"small", "big", "after"}));
  EXPECT_EQ(result.records[1].value, big);
}

TEST(LevelDBLog, BlockPaddingAndTrailers) {
  struct Case {
    const char* name;
    std::string block;
    bool isLast;
    bool corrupt;
    bool torn;
    std::size_t records;
  };
  const auto full = physicalRecord(1, "payload");
  const auto fullBlock = [&](std::string tail) {
    std::string b = full;
    b.resize(kLevelDBLogBlockSize - tail.size(), '\0');
    return b + tail;
  };
  std::string overlong = full + std::string("\x01\x02\x03\x04\xff\xff\x01", 7);
  overlong.resize(kLevelDBLogBlockSize, 'x');
  const Case cases[] = {
      {"only zero bytes", std::string(100, '\0'), true, false, false, 0},
      {"1 to 6 zero bytes after a record", full + std::string(6, '\0'), false, false, false, 1},
      {"a non-zero byte in a full block's trailer", fullBlock(std::string("\0\0\x01", 3)), false, true, false, 1},
      {"a partial header at the end of the data", full + "\x01\x02\x03", true, false, true, 1},
      {"zero header of type 2 is not padding", full + std::string(6, '\0') + "\x02", false, true, false, 1},
      {"unknown record type", full + physicalRecord(5, "x"), false, true, false, 1},
      {"payload cut by the end of the data", full + physicalRecord(1, "longer").substr(0, 10), true, false, true, 1},
      {"payload past the end of a full block", overlong, true, true, false, 1},
  };
  for (const auto& c : cases) {
    const auto parsed = parseLevelDBLogBlock(c.block, c.isLast);
    EXPECT_EQ(parsed.isCorrupt, c.corrupt) << c.name;
    EXPECT_EQ(parsed.tornTail, c.torn) << c.name;
    EXPECT_EQ(parsed.records.size(), c.records) << c.name;
  }
}

TEST(LevelDBLog, AChecksumMismatchSkipsTheRestOfItsBlockOnly) {
  std::vector<std::string> batches;
  for (int i = 0; i < 4000; ++i) batches.push_back(writeBatch(i + 1, {{true, "key" + std::to_string(i), "v"}}));
  auto data = logOf(batches);
  ASSERT_GT(data.size(), 2 * kLevelDBLogBlockSize);
  data[100] ^= 0x20;  // inside an early record of block 0
  const auto result = decodeLevelDBLog(data);
  EXPECT_TRUE(result.isCorrupt);
  EXPECT_FALSE(result.tornTail);
  // Records before the damage and every record of the later blocks are kept.
  EXPECT_EQ(result.records.front().key, "key0");
  EXPECT_EQ(result.records.back().key, "key3999");
  EXPECT_LT(result.records.size(), 4000u);
  EXPECT_GT(result.records.size(), 2500u);  // one block of about 1100 records lost
}

TEST(LevelDBLog, ATornTailIsTheEndOfTheDataNotCorruption) {
  const std::string big(50000, 'v');
  const std::vector<std::string> batches = {writeBatch(1, {{true, "a", "1"}}), writeBatch(2, {{true, "b", big}}),
                                            writeBatch(3, {{true, "c", "3"}})};
  const auto data = logOf(batches);
  const std::size_t firstEnd = logOf({batches[0]}).size();
  const std::size_t secondEnd = logOf({batches[0], batches[1]}).size();
  // Every cut strictly inside the second or third batch keeps what came before it.
  for (std::size_t cut : {firstEnd + 3, firstEnd + 7, firstEnd + 1000, kLevelDBLogBlockSize,
                          kLevelDBLogBlockSize + 9, secondEnd - 1, secondEnd + 5, data.size() - 1}) {
    const auto result = decodeLevelDBLog(std::string_view(data).substr(0, cut));
    EXPECT_FALSE(result.isCorrupt) << cut;
    EXPECT_TRUE(result.tornTail) << cut;
    const auto expected = cut < secondEnd ? std::vector<std::string>{"a"} : std::vector<std::string>{"a", "b"};
    EXPECT_EQ(keysOf(result), expected) << cut;
  }
  // A cut between two whole records is a clean end.
  const auto clean = decodeLevelDBLog(std::string_view(data).substr(0, secondEnd));
  EXPECT_FALSE(clean.isCorrupt);
  EXPECT_FALSE(clean.tornTail);
  EXPECT_EQ(keysOf(clean), (std::vector<std::string>{"a", "b"}));
}

TEST(LevelDBLog, BrokenFragmentSequencesAreCorrupt) {
  const auto batch = writeBatch(5, {{true, "k", "v"}});
  struct Case {
    const char* name;
    std::string data;
    std::size_t records;
  };
  const Case cases[] = {
      {"last without first", physicalRecord(4, batch), 1},
      {"middle without first", physicalRecord(3, "xx") + physicalRecord(1, batch), 1},
      {"first interrupted by full", physicalRecord(2, "xx") + physicalRecord(1, batch), 1},
      {"first after first", physicalRecord(2, "xx") + physicalRecord(2, batch.substr(0, 4)) +
                                physicalRecord(4, batch.substr(4)), 1},
  };
  for (const auto& c : cases) {
    const auto result = decodeLevelDBLog(c.data);
    EXPECT_TRUE(result.isCorrupt) << c.name;
    EXPECT_EQ(result.records.size(), c.records) << c.name;
  }
}

TEST(LevelDBLog, ABatchThatDoesNotDecodeIsDroppedWhole) {
  auto trailing = writeBatch(1, {{true, "a", "1"}});
  trailing += "x";
  auto badTag = writeBatch(1, {{true, "a", "1"}, {true, "b", "2"}});
  badTag[12 + 5] = 2;  // the second entry's tag
  auto nineByteVarint = writeBatch(1, {});
  nineByteVarint[8] = 1;
  nineByteVarint += std::string("\x01\x81\x80\x80\x80\x80\x80\x80\x80\x00", 10) + std::string("\x01\x00", 2);
  auto tenByteVarint = writeBatch(1, {});
  tenByteVarint[8] = 1;
  tenByteVarint += std::string("\x01\x81\x80\x80\x80\x80\x80\x80\x80\x80\x00", 11);
  struct Case {
    const char* name;
    std::string batch;
    bool ok;
  };
  const Case cases[] = {
      {"empty batch", "", false},
      {"11 bytes", std::string(11, '\0'), false},
      {"count 0, nothing after", writeBatch(9, {}), true},
      {"count 0 with trailing bytes", writeBatch(9, {}) + "z", false},
      {"bytes after the last entry", trailing, false},
      {"unknown tag", badTag, false},
      {"truncated value", writeBatch(1, {{true, "a", "12345"}}).substr(0, 18), false},
      {"sequence numbers past 2^64 - 1", writeBatch(UINT64_MAX, {{true, "a", "1"}, {true, "b", "2"}}), false},
      {"last sequence exactly 2^64 - 1", writeBatch(UINT64_MAX - 1, {{true, "a", "1"}, {true, "b", "2"}}), true},
      {"9-byte length varint", nineByteVarint, true},
      {"10-byte length varint", tenByteVarint, false},
  };
  for (const auto& c : cases) {
    std::vector<LevelDBRecord> out = {LevelDBRecord{LevelDBRecordType::value, "kept", "", 1}};
    EXPECT_EQ(decodeLevelDBWriteBatch(c.batch, out), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(out.size(), 1u) << c.name;
    }
  }
  // A bad batch in a log marks it corrupt and the good ones around it stay.
  const auto result = decodeLevelDBLog(logOf({writeBatch(1, {{true, "a", "1"}}), badTag, writeBatch(9, {{true, "z", ""}})}));
  EXPECT_TRUE(result.isCorrupt);
  EXPECT_EQ(keysOf(result), (std::vector<std::string>{"a", "z"}));
}

TEST(LevelDBLog, FilesAreReadWithinTheirByteLimit) {
  qmtest::TempDir dir;
  const auto data = logOf({writeBatch(1, {{true, "a", "1"}}), writeBatch(2, {{true, "b", "2"}})});
  const auto path = dir.write("000003.log", data);
  const std::size_t firstEnd = logOf({writeBatch(1, {{true, "a", "1"}})}).size();
  EXPECT_EQ(keysOf(parseLevelDBLog(path)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(keysOf(parseLevelDBLog(path, {.byteLimit = firstEnd})), (std::vector<std::string>{"a"}));
  const auto empty = parseLevelDBLog(path, {.byteLimit = 0});
  EXPECT_TRUE(empty.records.empty());
  EXPECT_FALSE(empty.isCorrupt);
  const auto capped = parseLevelDBLog(path, {.maxBytes = 10});
  EXPECT_TRUE(capped.isCorrupt);
  EXPECT_TRUE(capped.readError.has_value());
  const auto missing = parseLevelDBLog(dir / "nothing.log");
  EXPECT_TRUE(missing.isCorrupt);
  EXPECT_TRUE(missing.records.empty());
  std::filesystem::create_symlink(path, dir / "link.log");
  EXPECT_TRUE(parseLevelDBLog(dir / "link.log").readError.has_value());
}

}  // namespace
}  // namespace formats
