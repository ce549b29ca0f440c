// kestrel_teams_idb_scan through the library's C interface: the checks of
// its arguments, the hand-over of the answer into the caller's buffer, and
// the scan of the Teams records a real Chromium stored (the committed
// browser fixture) at the time the caller gives.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "formats/teams_idb_scan_result.h"
#include "kestrel/kestrel.h"
#include "testing/temp_dir.h"

namespace {

// The browser config folder holding the fixture's Teams records: the newer
// call started at 2026-12-10T09:30:00.12Z with this link.
constexpr const char* kTeamsFixture = "../../formats/tests/fixtures/chromium/teams";
constexpr std::int64_t kCallStartMillis = 1796895000000;
constexpr const char* kFixtureLink = "https://teams.microsoft.com/meet/3141592653?p=Fx7Kq2";

TEST(KestrelTeamsIdbScan, HandsTheAnswerOverOnlyWhenItAndItsNulFit) {
  qmtest::TempDir empty;  // no Teams records
  const std::string answer = R"({"selected":null})";
  const auto n = static_cast<std::int32_t>(answer.size());
  const struct {
    std::int32_t capacity;
    std::int32_t result;
    bool written;
  } cases[] = {{0, n, false}, {n, n, false}, {n + 1, n, true}, {n + 5, n, true}, {-1, -1, false}};
  for (const auto& c : cases) {
    std::vector<char> buffer(static_cast<std::size_t>(n) + 8, '#');
    EXPECT_EQ(kestrel_teams_idb_scan(empty.path().c_str(), 0, 0, buffer.data(), c.capacity), c.result) << c.capacity;
    const std::string expected = c.written ? answer + '\0' + std::string(7, '#') : std::string(buffer.size(), '#');
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected) << c.capacity;
  }
  // The length alone is asked for without a buffer; a missing root or a
  // buffer missing behind its capacity is a failure.
  EXPECT_EQ(kestrel_teams_idb_scan(empty.path().c_str(), 0, 0, nullptr, 0), n);
  EXPECT_EQ(kestrel_teams_idb_scan(empty.path().c_str(), 0, 0, nullptr, n + 1), -1);
  std::vector<char> buffer(64, '\0');
  EXPECT_EQ(kestrel_teams_idb_scan(nullptr, 0, 0, buffer.data(), 64), -1);
}

TEST(KestrelTeamsIdbScan, SelectsTheStoredLinkAsRecentOrStaleByTheCallersTime) {
  const struct {
    std::int64_t nowMillis;
    const char* tier;
  } cases[] = {{kCallStartMillis + 3600000, "recent"}, {kCallStartMillis + 13 * 3600000LL, "stale"}};
  for (const auto& c : cases) {
    std::vector<char> buffer(8192, '\0');
    const auto n = kestrel_teams_idb_scan(kTeamsFixture, 0, c.nowMillis, buffer.data(), 8192);
    ASSERT_GT(n, 0) << c.tier;
    ASSERT_LT(n, 8192) << c.tier;
    EXPECT_EQ(buffer[static_cast<std::size_t>(n)], '\0') << c.tier;
    std::string error;
    const auto decoded = formats::decodeTeamsIdbScanResult(std::string_view(buffer.data(), static_cast<std::size_t>(n)), error);
    ASSERT_TRUE(decoded) << error;
    ASSERT_TRUE(decoded->selected) << c.tier;
    EXPECT_EQ(decoded->selected->url, kFixtureLink);
    EXPECT_EQ(decoded->selected->identity, "3141592653");
    EXPECT_EQ(decoded->selected->tier, c.tier);
  }
}

}  // namespace
