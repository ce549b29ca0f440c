// The table reader on hand-built tables: newest entry per user key,
// deletions, damaged blocks skipped while the others are read, block
// decoding rules.

#include <gtest/gtest.h>
#include <snappy.h>

#include "formats/leveldb_table.h"
#include "leveldb_test_support.h"

namespace formats {
namespace {

using testsupport::blockContents;
using testsupport::internalKey;
using testsupport::tableBlock;
using testsupport::tableOf;

std::vector<std::pair<std::string, std::string>> block(std::initializer_list<std::tuple<const char*, std::uint64_t, int, const char*>> entries) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, seq, type, value] : entries) out.emplace_back(internalKey(key, seq, static_cast<std::uint8_t>(type)), value);
  return out;
}

TEST(LevelDBTable, ReturnsTheNewestEntryOfEachUserKey) {
  const auto file = tableOf({block({{"a", 9, 1, "new"}, {"a", 5, 1, "old"}, {"b", 8, 0, "gone"}, {"b", 3, 1, "was"}}),
                             block({{"b", 2, 1, "older still"}, {"c", 4, 1, "c"}, {"d", 1, 7, "odd type"}})});
  const auto result = decodeLevelDBTable(file);
  EXPECT_FALSE(result.isCorrupt);
  ASSERT_EQ(result.records.size(), 3u);
  EXPECT_EQ(result.records[0], (LevelDBRecord{LevelDBRecordType::value, "a", "new", 9}));
  // The newest version of "b" is a deletion (its stored value kept); the
  // older versions, also in the next block, are not returned.
  EXPECT_EQ(result.records[1], (LevelDBRecord{LevelDBRecordType::deleted, "b", "gone", 8}));
  EXPECT_EQ(result.records[2], (LevelDBRecord{LevelDBRecordType::value, "c", "c", 4}));
}

TEST(LevelDBTable, ADamagedDataBlockIsSkippedAndMarksTheTableCorrupt) {
  const auto good = tableOf({block({{"a", 1, 1, "1"}}), block({{"b", 2, 1, "2"}}), block({{"c", 3, 1, "3"}})});
  auto flipped = good;
  const auto secondBlock = good.find(internalKey("b", 2, 1));
  flipped[secondBlock] ^= 1;
  auto result = decodeLevelDBTable(flipped);
  EXPECT_TRUE(result.isCorrupt);
  ASSERT_EQ(result.records.size(), 2u);
  EXPECT_EQ(result.records[0].key, "a");
  EXPECT_EQ(result.records[1].key, "c");

  // The same with compression type 2 and a correct checksum.
  const std::size_t start = good.find(internalKey("b", 2, 1)) - 3;
  const std::string contents = blockContents(block({{"b", 2, 1, "2"}}));
  std::string retyped = good;
  retyped.replace(start, contents.size() + 5, tableBlock(contents, 2));
  result = decodeLevelDBTable(retyped);
  EXPECT_TRUE(result.isCorrupt);
  EXPECT_EQ(result.records.size(), 2u);
}

TEST(LevelDBTable, FileLevelDamageGivesNothing) {
  const auto good = tableOf({block({{"a", 1, 1, "1"}})});
  struct Case {
    const char* name;
    std::string file;
    bool corrupt;
  };
  std::string badMagic = good;
  badMagic.back() ^= 1;
  std::string badIndex = good;
  badIndex[badIndex.size() - 48 - 3] ^= 1;  // inside the index block's trailer
  std::string farIndex = good;
  farIndex[farIndex.size() - 48 + 2] = static_cast<char>(0x7f);  // index offset and size past the file
  farIndex[farIndex.size() - 48 + 3] = static_cast<char>(0x7f);
  const Case cases[] = {
      {"47 bytes", good.substr(good.size() - 47), true},
      {"wrong magic", badMagic, true},
      {"index block checksum", badIndex, true},
      {"index handle outside the file", farIndex, true},
      {"an index without entries", tableOf({}), false},
  };
  for (const auto& c : cases) {
    const auto result = decodeLevelDBTable(c.file);
    EXPECT_EQ(result.isCorrupt, c.corrupt) << c.name;
    EXPECT_TRUE(result.records.empty()) << c.name;
  }
}

TEST(LevelDBTable, BlockEntriesRestorePrefixesAndStopAtDamage) {
  std::string contents;
  using testsupport::putFixed32;
  using testsupport::putVarint;
  auto entry = [&](std::uint64_t shared, std::string_view delta, std::string_view value) {
    putVarint(contents, shared);
    putVarint(contents, delta.size());
    putVarint(contents, value.size());
    contents.append(delta);
    contents.append(value);
  };
  entry(0, "apple", "1");
  entry(2, "ricot", "2");
  entry(9, "!", "3");  // shared longer than the previous key: all of it
  std::string withRestarts = contents;
  putFixed32(withRestarts, 0);
  putFixed32(withRestarts, 1);
  const auto entries = parseLevelDBBlockEntries(withRestarts);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].first, "apricot");
  EXPECT_EQ(entries[2].first, "apricot!");

  std::string tooManyRestarts = contents;
  putFixed32(tooManyRestarts, 1000);
  EXPECT_TRUE(parseLevelDBBlockEntries(tooManyRestarts).empty());

  std::string cut = contents;
  putVarint(cut, 0);
  putVarint(cut, 50);  // a key longer than the entries left
  putVarint(cut, 0);
  putFixed32(cut, 0);
  putFixed32(cut, 1);
  EXPECT_EQ(parseLevelDBBlockEntries(cut).size(), 3u);
}

TEST(LevelDBTable, DecodesSnappyBlocks) {
  const std::string contents = blockContents(block({{"k", 1, 1, "compressible compressible compressible"}}));
  std::string compressed;
  snappy::Compress(contents.data(), contents.size(), &compressed);
  EXPECT_EQ(decodeLevelDBTableBlock(tableBlock(compressed, 1)), contents);
  EXPECT_EQ(decodeLevelDBTableBlock(tableBlock(contents, 0)), contents);
  EXPECT_FALSE(decodeLevelDBTableBlock(tableBlock(contents, 1)).has_value());  // not Snappy
  EXPECT_FALSE(decodeLevelDBTableBlock("abcd").has_value());
}

}  // namespace
}  // namespace formats
