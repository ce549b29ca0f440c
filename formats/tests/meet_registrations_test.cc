// The Meet web client's registrations, matched on decoded values: the
// shapes the client stores, titles kept whole, and the committed stores a
// real Chromium wrote through the stand-in Meet page.

#include <gtest/gtest.h>

#include "formats/leveldb_folder.h"
#include "formats/meet_registrations.h"
#include "formats/utf16.h"

namespace formats {
namespace {

const std::string kClient = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

TEST(MeetRegistrations, AreMatchedOnTheDecodedStructure) {
  struct Case {
    const char* name;
    std::string json;
    std::vector<MeetRegistration> expected;
  };
  const MeetRegistration weekly{kClient, "spaces/AAQ", "abc-defg-hij", "Weekly sync"};
  const Case cases[] = {
      {"an array with numbers stored as doubles",
       "[\"" + kClient + "\",1765700000.0,2,[\"c\",\"spaces/AAQ\",null,\"abc-defg-hij\",\"Weekly sync\"]]", {weekly}},
      {"JSON text kept in a string",
       "\"[\\\"" + kClient + "\\\",1,2,[\\\"c\\\",\\\"spaces/AAQ\\\",\\\"@x\\\",\\\"abc-defg-hij\\\",\\\"Weekly sync\\\"]]\"",
       {weekly}},
      {"nested inside an object, after other elements",
       "{\"list\":[0,\"" + kClient + "\",1,2,[\"c\",\"spaces/AAQ\",null,\"abc-defg-hij\",\"Weekly sync\",7]]}", {weekly}},
      {"a title with quotes and text outside Latin-1",
       "[\"" + kClient + "\",1,2,[\"c\",\"spaces/AAQ\",null,\"abc-defg-hij\",\"R\xc3\xa9union \\\"\xc3\xa9quipe\\\" \xe4\xbc\x9a\"]]",
       {{kClient, "spaces/AAQ", "abc-defg-hij", "R\xc3\xa9union \"\xc3\xa9quipe\" \xe4\xbc\x9a"}}},
      {"a title equal to the code, and an empty one",
       "[[\"" + kClient + "\",1,2,[\"c\",\"spaces/AAQ\",null,\"abc-defg-hij\",\"abc-defg-hij\"]],"
       "[\"" + kClient + "\",1,2,[\"c\",\"spaces/BBQ\",null,\"xyz-abcd-efg\",\"\"]]]",
       {{kClient, "spaces/AAQ", "abc-defg-hij", std::nullopt}, {kClient, "spaces/BBQ", "xyz-abcd-efg", std::nullopt}}},
      {"a client without a call", "[\"" + kClient + "\",1765700000,3]", {}},
      {"a negative number, a capital in the code, a bare space, an upper-case client",
       "[[\"" + kClient + "\",-1,2,[\"c\",\"spaces/AAQ\",null,\"abc-defg-hij\",\"t\"]],"
       "[\"" + kClient + "\",1,2,[\"c\",\"spaces/AAQ\",null,\"abc-Defg-hij\",\"t\"]],"
       "[\"" + kClient + "\",1,2,[\"c\",\"spaces/\",null,\"abc-defg-hij\",\"t\"]],"
       "[\"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\",1,2,[\"c\",\"spaces/AAQ\",null,\"abc-defg-hij\",\"t\"]]]",
       {}},
      {"not JSON", "[\"" + kClient + "\",1,2,[", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(meetRegistrationsInValue(c.json), c.expected) << c.name;

  EXPECT_EQ(meetClientIdsInValue("{\"clientId\":\"" + kClient + "\",\"x\":\"abc\"}"), std::vector<std::string>{kClient});
  EXPECT_TRUE(isMeetMeetingCode("abc-defg-hij"));
  for (const char* bad : {"abcd-efgh-ijk", "abc-defg-hi", "ab1-defg-hij", " abc-defg-hij"}) EXPECT_FALSE(isMeetMeetingCode(bad)) << bad;
}

TEST(MeetRegistrations, StoresAreFoundByNumberInTheNewestMetadata) {
  const auto folder = std::filesystem::path("tests/fixtures/chromium/meet-live/Default/IndexedDB") / kMeetIndexedDBFolderName;
  auto read = readLevelDBFolder(folder);
  ASSERT_TRUE(read.ok()) << read.error().message;
  const auto stores = MeetStores::fromSchema(IndexedDBSchema::fromRecords(read->records));
  int registrations = 0, callControl = 0;
  for (const auto& record : read->records) {
    switch (stores.storeOfDataKey(record.key)) {
      case MeetStores::Store::registrations: ++registrations; break;
      case MeetStores::Store::callControl: ++callControl; break;
      case MeetStores::Store::none: break;
    }
    // A record's key holds its store's number, never its name (only
    // metadata keys do).
    const auto prefix = decodeIndexedDBKeyPrefix(record.key);
    ASSERT_TRUE(prefix);
    if (prefix->objectStoreId != 0) {
      EXPECT_EQ(record.key.find(utf8ToUtf16(kMeetRegistrationsStore, ByteOrder::big)), std::string::npos);
    }
  }
  // Three registrations, one of them deleted again (data records only, not
  // their "exists" twins).
  EXPECT_EQ(registrations, 4);
  EXPECT_EQ(callControl, 1);
}

}  // namespace
}  // namespace formats
