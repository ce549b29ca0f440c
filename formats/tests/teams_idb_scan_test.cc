// The Teams IndexedDB scan behind the stand-in core library: its answer's
// JSON form both ways, and the scan of the committed Teams fixture a real
// Chromium wrote through the stand-in Teams page.

#include <gtest/gtest.h>

#include <chrono>

#include "formats/teams_idb_scan.h"
#include "formats/teams_idb_scan_result.h"

namespace formats {
namespace {

TEST(TeamsIdbScanResult, EncodesAndDecodesTheAnswer) {
  const TeamsIdbScanResult cases[] = {
      {std::nullopt, true},
      {TeamsIdbSelectedUrl{"https://teams.microsoft.com/meet/1?p=a", "1", false, "stale", true}, std::nullopt},
      {TeamsIdbSelectedUrl{"u", "i", true, std::nullopt, std::nullopt}, false},
  };
  for (const auto& result : cases) {
    std::string error;
    const auto json = encodeTeamsIdbScanResult(result);
    EXPECT_EQ(decodeTeamsIdbScanResult(json, error), result) << json << " " << error;
  }
  // Stored text that is not UTF-8 still makes JSON.
  const auto json = encodeTeamsIdbScanResult({TeamsIdbSelectedUrl{"https://teams.x/meet/1?p=\xff", "1"}, {}});
  std::string error;
  const auto decoded = decodeTeamsIdbScanResult(json, error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_EQ(decoded->selected->url, "https://teams.x/meet/1?p=\xef\xbf\xbd");

  const struct {
    const char* json;
    const char* error;
  } failures[] = {
      {R"({"selected":{"url":"u","viaLiveState":false}})", "keyNotFound: \"identity\""},
      {R"({"selected":{"url":"u","identity":1,"viaLiveState":false}})", "a member has the wrong type"},
      {R"({"selected":"u"})", "\"selected\" is not an object"},
      {"[]", "the answer is not a JSON object"},
  };
  for (const auto& f : failures) {
    EXPECT_FALSE(decodeTeamsIdbScanResult(f.json, error)) << f.json;
    EXPECT_EQ(error, f.error) << f.json;
  }
  const auto extra = decodeTeamsIdbScanResult(R"({"selected":null,"ongoing":true,"extra":1})", error);
  ASSERT_TRUE(extra);
  EXPECT_EQ(*extra, (TeamsIdbScanResult{std::nullopt, true}));
}

TEST(TeamsIdbScan, SelectsTheNewestCallOfARealBrowsersTeamsRecords) {
  // The fixture's newer call started at 2026-12-10T09:30:00.12Z, after the
  // stored meeting; the older call's link is not taken.
  const auto started = std::chrono::system_clock::from_time_t(1796895000);
  const TeamsIdbSelectedUrl newest{"https://teams.microsoft.com/meet/3141592653?p=Fx7Kq2", "3141592653", false,
                                   "recent", std::nullopt};
  const struct {
    const char* root;
    std::chrono::system_clock::time_point now;
    std::optional<TeamsIdbSelectedUrl> selected;
  } cases[] = {
      {"tests/fixtures/chromium/teams", started + std::chrono::hours(1), newest},
      {"tests/fixtures/chromium", started + std::chrono::hours(1), newest},  // a data root of several browsers
      {"tests/fixtures/chromium/teams", started + std::chrono::hours(13),
       TeamsIdbSelectedUrl{newest.url, newest.identity, false, "stale", std::nullopt}},
      {"tests/fixtures/chromium/meet-live", started, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = scanTeamsIndexedDB(c.root, c.now);
    EXPECT_EQ(result.selected, c.selected) << c.root;
    EXPECT_EQ(result.ongoing, std::nullopt) << c.root;
  }
}

}  // namespace
}  // namespace formats
