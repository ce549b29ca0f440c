// IndexedDB keys and values as the browser encodes them: key prefixes and
// encoded keys, the value envelopes (version, browser header, compression)
// and the engine's serialization rendered as JSON.

#include <gtest/gtest.h>
#include <snappy.h>

#include "formats/indexeddb_folder.h"
#include "formats/indexeddb_key.h"
#include "formats/indexeddb_value.h"
#include "formats/utf16.h"
#include "leveldb_test_support.h"

namespace formats {
namespace {

using testsupport::putFixed64;
using testsupport::putVarint;

std::string utf16be(std::string_view text) { return utf8ToUtf16(text, ByteOrder::big); }

std::string stringKey(std::string_view text) {
  std::string out = "\x01";
  putVarint(out, utf16be(text).size() / 2);
  return out + utf16be(text);
}

std::string numberKey(double number) {
  std::string out = "\x03";
  std::uint64_t bits;
  std::memcpy(&bits, &number, 8);
  putFixed64(out, bits);
  return out;
}

TEST(IndexedDBKey, DecodesPrefixesAndEncodedKeys) {
  const auto prefix = decodeIndexedDBKeyPrefix(std::string("\x20\x01\x01\x02\x01", 5));  // 2-byte database id
  ASSERT_TRUE(prefix.has_value());
  EXPECT_EQ(*prefix, (IndexedDBKeyPrefix{0x0101, 2, 1, 5}));
  EXPECT_FALSE(decodeIndexedDBKeyPrefix(std::string("\x20\x01", 2)).has_value());

  struct Case {
    const char* name;
    std::string encoded;
    std::string json;
  };
  const Case cases[] = {
      {"string with two-byte text", stringKey("caf\xc3\xa9 \xe2\x98\x95"), "\"caf\xc3\xa9 \xe2\x98\x95\""},
      {"number", numberKey(2.5), "2.5"},
      {"array of number and string", "\x04\x02" + numberKey(1) + stringKey("a"), "[1.0,\"a\"]"},
      {"binary", std::string("\x06\x02\xab\xcd", 4), "{\"binary\":\"abcd\"}"},
      {"date", "\x02" + numberKey(1000).substr(1), "{\"date\":1000.0}"},
  };
  for (const auto& c : cases) {
    ByteCursor cursor(c.encoded);
    const auto key = decodeIndexedDBKey(cursor);
    ASSERT_TRUE(key.has_value()) << c.name;
    EXPECT_TRUE(cursor.atEnd()) << c.name;
    EXPECT_EQ(key->toJson(), c.json) << c.name;
  }
  for (std::string bad : {std::string("\x01\x05\x00", 3), std::string("\x04\x7f"), std::string("\x09"),
                          std::string(200, '\x04')}) {
    ByteCursor cursor(bad);
    EXPECT_FALSE(decodeIndexedDBKey(cursor).has_value());
  }
}

TEST(IndexedDBKey, ClassifiesRecordsTwinsAndMetadata) {
  const std::string storeData = std::string("\x00\x01\x03\x01", 4) + stringKey("k");
  const std::string exists = std::string("\x00\x01\x03\x02", 4) + stringKey("k");
  std::string storeName = std::string("\x00\x01\x00\x00\x32\x03\x00", 7);
  std::string databaseName = std::string("\x00\x00\x00\x00\xc9", 5);
  putVarint(databaseName, 3);
  databaseName += utf16be("o:1");
  putVarint(databaseName, 2);
  databaseName += utf16be("db");
  using Kind = IndexedDBKeyInfo::Kind;
  EXPECT_EQ(classifyIndexedDBKey(storeData).kind, Kind::objectStoreData);
  EXPECT_EQ(classifyIndexedDBKey(storeData).recordKey->text, "k");
  EXPECT_EQ(classifyIndexedDBKey(exists).kind, Kind::existsEntry);
  EXPECT_EQ(classifyIndexedDBKey(storeName).kind, Kind::objectStoreName);
  EXPECT_EQ(classifyIndexedDBKey(storeName).objectStoreId, 3u);
  const auto db = classifyIndexedDBKey(databaseName);
  EXPECT_EQ(db.kind, Kind::databaseName);
  EXPECT_EQ(db.origin, "o:1");
  EXPECT_EQ(db.databaseName, "db");
  EXPECT_EQ(classifyIndexedDBKey(std::string("\x00\x01\x03\x1e\x01", 5)).kind, Kind::indexData);
  EXPECT_EQ(classifyIndexedDBKey(storeData + "x").kind, Kind::unknown);

  // Names come from the newest metadata record; a deleted name is gone.
  const std::vector<LevelDBRecord> records = {
      {LevelDBRecordType::value, storeName, utf16be("old"), 5},
      {LevelDBRecordType::value, storeName, utf16be("clientRegistrations"), 9},
      {LevelDBRecordType::value, databaseName, "\x01", 3},
      {LevelDBRecordType::value, std::string("\x00\x01\x00\x00\x32\x04\x00", 7), utf16be("gone"), 1},
      {LevelDBRecordType::deleted, std::string("\x00\x01\x00\x00\x32\x04\x00", 7), "", 2},
  };
  const auto schema = IndexedDBSchema::fromRecords(records);
  EXPECT_EQ(schema.objectStoreName(1, 3), "clientRegistrations");
  EXPECT_EQ(schema.databaseName(1), "db");
  EXPECT_FALSE(schema.objectStoreName(1, 4).has_value());
  EXPECT_EQ(schema.objectStoresNamed("clientRegistrations"), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 3}}));
}

// A stored value: record version 7, the browser's header (version 21 with
// its trailer tag), the engine's header (version 15), then `body`.
std::string stored(std::string_view body) {
  return std::string("\x07\xff\x15\xfe", 4) + std::string(12, '\0') + "\xff\x0f" + std::string(body);
}

std::string oneByte(std::string_view text) {
  std::string out = "\"";
  putVarint(out, text.size());
  return out + std::string(text);
}

std::string twoByte(std::string_view utf8) {
  const auto units = utf8ToUtf16(utf8, ByteOrder::little);
  std::string out = "c";
  putVarint(out, units.size());
  return out + units;
}

TEST(IndexedDBValue, RendersTheSerializationAsJson) {
  std::string dbl(1, 'N');
  putFixed64(dbl, 0x3FF8000000000000ull);  // 1.5
  struct Case {
    const char* name;
    std::string body;
    std::string json;
  };
  const Case cases[] = {
      {"object of strings, numbers and literals",
       "o" + oneByte("a") + oneByte("caf\xe9") + oneByte("b") + std::string(1, '\0') + twoByte("\xe2\x98\x95") +
           oneByte("n") + "I\x05" + oneByte("d") + dbl + oneByte("t") + "T" + oneByte("u") + "_" + "{\x05",
       "{\"a\":\"caf\xc3\xa9\",\"b\":\"\xe2\x98\x95\",\"n\":-3,\"d\":1.5,\"t\":true,\"u\":null}"},
      {"dense array with a hole and a property", "A\x03I\x02-" + oneByte("x") + oneByte("p") + "T$\x01\x03",
       "[1,null,\"x\"]"},
      {"sparse array", "a\x05I\x08" + oneByte("v") + "@\x01\x05", "{\"4\":\"v\"}"},
      {"date, map, set and a back-reference",
       "o" + oneByte("when") + "D" + dbl.substr(1) + oneByte("m") + ";" + oneByte("k") + "I\x02:\x02" + oneByte("s") +
           "'I\x02," + "\x01" + oneByte("again") + "^\x02{\x04",
       "{\"when\":{\"date\":1.5},\"m\":[[\"k\",1]],\"s\":[1],\"again\":{\"ref\":2}}"},
      {"buffer and view", std::string("B\x03\x01\x02\x03V?\x01\x02\x00", 10), "{\"binary\":\"0203\"}"},
      {"utf-8 string", "S\x02\xc3\xa9", "\"\xc3\xa9\""},
  };
  for (const auto& c : cases) {
    auto decoded = decodeIndexedDBValue(stored(c.body));
    ASSERT_TRUE(decoded.value.has_value()) << c.name << ": " << decoded.problem;
    EXPECT_EQ(decoded.value->json, c.json) << c.name;
    EXPECT_EQ(decoded.value->version, 7u) << c.name;
  }
}

TEST(IndexedDBValue, UnwrapsValuesTheBrowserCompressed) {
  const std::string inner = std::string("\xff\x15\xfe", 3) + std::string(12, '\0') + "\xff\x0f" +
                            twoByte(std::string(3000, 'x') + "\xe2\x98\x95");
  std::string compressed;
  snappy::Compress(inner.data(), inner.size(), &compressed);
  const auto value = decodeIndexedDBValue("\x02\xff\x11\x02" + compressed);
  ASSERT_TRUE(value.value.has_value()) << value.problem;
  EXPECT_TRUE(value.value->compressed);
  EXPECT_EQ(value.value->strings, (std::vector<std::string>{std::string(3000, 'x') + "\xe2\x98\x95"}));
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(IndexedDBValue, ReportsWhatItCannotDecodeAndStillGivesTexts) {
  struct Case {
    const char* name;
    std::string value;
    const char* problem;
  };
  const Case cases[] = {
      {"a browser object", stored("\\b"), "a browser object (such as a blob or a file)"},
      {"a string cut off", stored("\"\x09" "abc"), "a string is cut off"},
      {"an object without its end", stored("o" + oneByte("a") + "T"), "an object is cut off"},
      {"stored as a blob", std::string("\x02\xff\x11\x01\x10\x00", 6), "the value is stored outside the database (as a blob)"},
      {"compressed but damaged", std::string("\x02\xff\x11\x02\x10", 5),
       "the compressed value does not decompress: output shorter than the declared length"},
      {"nested too deeply", stored(repeated("A\x01", 300)), "the value nests too deeply"},
      {"no record version", "", "the record version is missing"},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeIndexedDBValue(c.value);
    EXPECT_FALSE(decoded.value.has_value()) << c.name;
    EXPECT_EQ(decoded.problem, c.problem) << c.name;
  }
  // The texts of an undecodable value still hold its strings, in both
  // byte orders; a decodable one has its JSON first.
  const auto texts = indexedDBValueTexts(stored("o" + oneByte("k") + twoByte("h\xc3\xa9llo") + "\\"));
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find('k'), std::string::npos);
  EXPECT_NE((texts[1] + texts[2]).find("h\xc3\xa9llo"), std::string::npos);
  const auto decodable = indexedDBValueTexts(stored(oneByte("skypeTeamsMeetingUrl")));
  ASSERT_EQ(decodable.size(), 4u);
  EXPECT_EQ(decodable[0], "\"skypeTeamsMeetingUrl\"");
  EXPECT_NE(decodable[1].find("\"\x14skypeTeamsMeetingUrl"), std::string::npos);
}

}  // namespace
}  // namespace formats
