// Meetings from the records of one read of a Meet IndexedDB folder: stores
// found by number, data records only, the newest state of each record, and
// what an undecodable value leaves undecided.

#include "plenum/meet/meet_candidates.h"

#include <gtest/gtest.h>

#include "meet_store_records.h"

namespace plenum {
namespace {

using namespace meettest;
using Records = std::vector<formats::LevelDBRecord>;

Records withStores(Records records) {
  records.insert(records.begin(), {storeName(kRegistrations, "clientRegistrations"), storeName(kCallControl, "callControlFeature")});
  return records;
}

std::vector<std::string> codesOf(const IndexedDBScanResolution& resolution) {
  std::vector<std::string> codes;
  for (const auto& candidate : resolution.candidates) codes.push_back(candidate.meetingCode);
  return codes;
}

TEST(MeetCandidates, ComeFromTheNewestDataRecordOfEachRegistration) {
  struct Case {
    const char* name;
    Records records;
    std::vector<std::string> codes;
    int tombstones;
  };
  const Case cases[] = {
      {"a deletion newer than the value hides it",
       {data(kRegistrations, "k", storedText(registration(client('a'), "abc-defg-hij", "t")), 5),
        deletion(kRegistrations, "k", 6)},
       {},
       1},
      {"a value newer than a deletion shows",
       {deletion(kRegistrations, "k", 5), data(kRegistrations, "k", storedText(registration(client('a'), "abc-defg-hij", "t")), 6)},
       {"abc-defg-hij"},
       1},
      {"on equal sequence numbers the record read later wins",
       {data(kRegistrations, "k", storedText(registration(client('a'), "abc-defg-hij", "t")), 5),
        data(kRegistrations, "k", storedText(registration(client('a'), "xyz-defg-hij", "t")), 5)},
       {"xyz-defg-hij"},
       0},
      {"one client in two keys: the newer record wins, whatever the keys",
       {data(kRegistrations, "z", storedText(registration(client('a'), "new-defg-hij", "t")), 9),
        data(kRegistrations, "a", storedText(registration(client('a'), "old-defg-hij", "t")), 4)},
       {"new-defg-hij"},
       0},
      {"newest first across clients",
       {data(kRegistrations, "k1", storedText(registration(client('a'), "old-defg-hij", "t")), 4),
        data(kRegistrations, "k2", storedText(registration(client('b'), "new-defg-hij", "t")), 9)},
       {"new-defg-hij", "old-defg-hij"},
       0},
      {"exists twins, index entries and other stores do not count",
       {data(kRegistrations, "k", storedText(registration(client('a'), "abc-defg-hij", "t")), 5, 2),
        data(kRegistrations, "k", storedText(registration(client('a'), "abc-defg-hij", "t")), 5, 30),
        data(9, "k", storedText(registration(client('a'), "abc-defg-hij", "t")), 5)},
       {},
       0},
  };
  for (const auto& c : cases) {
    const auto resolution = resolveCandidates(withStores(c.records));
    EXPECT_EQ(codesOf(resolution), c.codes) << c.name;
    EXPECT_EQ(resolution.cregTombstoneCount, c.tombstones) << c.name;
    EXPECT_FALSE(resolution.undecodable) << c.name;
  }
}

TEST(MeetCandidates, StoreNamesComeFromTheNewestMetadataOnly) {
  const auto value = storedText(registration(client('a'), "abc-defg-hij", "t"));
  // Without metadata the records belong to no known store.
  EXPECT_TRUE(resolveCandidates({data(kRegistrations, "k", value, 5)}).candidates.empty());
  // A store renamed later is no longer the registrations store.
  auto renamed = withStores({data(kRegistrations, "k", value, 5)});
  renamed.push_back(storeName(kRegistrations, "somethingElse", 7));
  EXPECT_TRUE(resolveCandidates(renamed).candidates.empty());
  // Named only after some of its records were read (in a later file): the
  // records read before the name count as well.
  const Records late{data(kRegistrations, "k1", value, 5), storeName(kRegistrations, "clientRegistrations", 6),
                     data(kRegistrations, "k2", storedText(registration(client('b'), "xyz-defg-hij", "t")), 7)};
  EXPECT_EQ(codesOf(resolveCandidates(late)), (std::vector<std::string>{"xyz-defg-hij", "abc-defg-hij"}));
}

TEST(MeetCandidates, OutcomeCountsAndDiagnostics) {
  const auto empty = resolveCandidates({});
  EXPECT_EQ(empty.outcome, "no_rich_creg(records_scanned=0)");
  EXPECT_EQ(empty.ccfRecordCount, 0);
  EXPECT_FALSE(empty.diagnostics);

  Records records;
  for (char c : std::string("abcde")) {
    records.push_back(data(kRegistrations, std::string(1, c), storedText(registration(client(c), std::string(3, c) + "-defg-hij", "t")),
                           static_cast<std::uint64_t>(10 + c - 'a')));
  }
  records.push_back(data(kCallControl, "current", storedText("x"), 20));
  records.push_back(data(kCallControl, "current", storedText("y"), 21));
  auto five = resolveCandidates(withStores(records));
  EXPECT_EQ(five.outcome, "candidates(5)");
  EXPECT_EQ(five.ccfRecordCount, 2);
  EXPECT_EQ(five.diagnostics, "richCregs=[eee-defg-hij(eeeeeeee),ddd-defg-hij(dddddddd),ccc-defg-hij(cccccccc),bbb-defg-hij(bbbbbbbb),...]");
  records.erase(records.begin());
  EXPECT_EQ(resolveCandidates(withStores(records)).diagnostics,
            "richCregs=[eee-defg-hij(eeeeeeee),ddd-defg-hij(dddddddd),ccc-defg-hij(cccccccc),bbb-defg-hij(bbbbbbbb)]");

  const auto noRich = resolveCandidates(withStores({data(kCallControl, "current", storedText("x"), 3),
                                                    data(kRegistrations, "k", storedText("[\"" + client('a') + "\",1,3]"), 4)}));
  EXPECT_EQ(noRich.outcome, "no_rich_creg(records_scanned=1)");
}

TEST(MeetCandidates, AnUndecodableNewestValueLeavesTheReadUndecided) {
  const auto older = data(kRegistrations, "k", storedText(registration(client('a'), "abc-defg-hij", "t")), 5);
  const auto damaged = data(kRegistrations, "k", storedDamaged(), 6);
  const auto undecided = resolveCandidates(withStores({older, damaged}));
  EXPECT_TRUE(undecided.candidates.empty());
  ASSERT_TRUE(undecided.undecodable);
  EXPECT_EQ(undecided.outcome, "undecodable_creg(values=1)");

  // A meeting found elsewhere still stands.
  const auto other = data(kRegistrations, "k2", storedText(registration(client('b'), "xyz-defg-hij", "t")), 7);
  const auto decided = resolveCandidates(withStores({older, damaged, other}));
  EXPECT_EQ(codesOf(decided), std::vector<std::string>{"xyz-defg-hij"});
  EXPECT_FALSE(decided.undecodable);
}

}  // namespace
}  // namespace plenum
