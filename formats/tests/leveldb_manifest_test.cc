// Version edits replayed into the live table set and log numbers.

#include <gtest/gtest.h>

#include "formats/leveldb_manifest.h"
#include "leveldb_test_support.h"

namespace formats {
namespace {

using testsupport::logOf;
using testsupport::putLengthPrefixed;
using testsupport::putVarint;

std::string newFile(std::uint64_t number) {
  std::string e;
  putVarint(e, 7);
  putVarint(e, 0);
  putVarint(e, number);
  putVarint(e, 1000);
  putLengthPrefixed(e, "a");
  putLengthPrefixed(e, "z");
  return e;
}
std::string deletedFile(std::uint64_t number) {
  std::string e;
  putVarint(e, 6);
  putVarint(e, 1);
  putVarint(e, number);
  return e;
}
std::string numberField(std::uint64_t tag, std::uint64_t value) {
  std::string e;
  putVarint(e, tag);
  putVarint(e, value);
  return e;
}

TEST(LevelDBManifest, ReplaysEditsInOrder) {
  std::string comparator;
  putVarint(comparator, 1);
  putLengthPrefixed(comparator, "idb_cmp1");
  std::string pointer;
  putVarint(pointer, 5);
  putVarint(pointer, 2);
  putLengthPrefixed(pointer, "key");
  const auto result = decodeLevelDBManifest(logOf({comparator + numberField(3, 20) + numberField(4, 999) + pointer,
                                                   numberField(2, 3) + newFile(5), newFile(7),
                                                   deletedFile(5) + numberField(2, 9), newFile(11) + deletedFile(11),
                                                   ""}));
  ASSERT_TRUE(result.state.has_value());
  EXPECT_EQ(result.state->liveTableFileNumbers, (std::set<std::uint64_t>{7}));
  EXPECT_EQ(result.state->logNumber, 9u);
  EXPECT_FALSE(result.state->previousLogNumber.has_value());
  EXPECT_EQ(result.state->comparator, "idb_cmp1");
}

TEST(LevelDBManifest, RefusesWhatItCannotTrust) {
  std::string tagEight;
  putVarint(tagEight, 8);
  struct Case {
    const char* name;
    std::string data;
  };
  auto checksumFlipped = logOf({newFile(5), newFile(6)});
  checksumFlipped[10] ^= 1;
  const Case cases[] = {
      {"empty file", ""},
      {"zero bytes only", std::string(64, '\0')},
      {"tag 8", logOf({newFile(5), tagEight})},
      {"new file with a cut-off key", logOf({newFile(5).substr(0, 6)})},
      {"checksum error", checksumFlipped},
  };
  for (const auto& c : cases) EXPECT_FALSE(decodeLevelDBManifest(c.data).state.has_value()) << c.name;

  const auto onlyEmpty = decodeLevelDBManifest(logOf({""}));
  ASSERT_TRUE(onlyEmpty.state.has_value());
  EXPECT_EQ(*onlyEmpty.state, LevelDBManifestState{});
}

TEST(LevelDBManifest, AnEditStillBeingWrittenIsToldApart) {
  const auto whole = logOf({newFile(5), numberField(9, 4) + newFile(6)});
  const auto torn = decodeLevelDBManifest(std::string_view(whole).substr(0, whole.size() - 3));
  EXPECT_TRUE(torn.tornTail);
  ASSERT_TRUE(torn.state.has_value());
  EXPECT_EQ(torn.state->liveTableFileNumbers, (std::set<std::uint64_t>{5}));
  EXPECT_FALSE(torn.state->previousLogNumber.has_value());
}

}  // namespace
}  // namespace formats
