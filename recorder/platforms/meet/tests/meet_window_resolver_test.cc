// The live-call decision from the IndexedDB meetings and the open tabs, and
// the Meet URLs and meeting codes it relies on.

#include "plenum/meet/meet_window_resolver.h"
#include "plenum/meet/google_meet_scraper.h"

#include <gtest/gtest.h>

namespace plenum {
namespace {

using Reason = MeetWindowResolver::SuppressReason;
using Scan = GoogleMeetIndexedDBScanResult;

const GoogleMeetIndexedDBResult kFirst{"c1", "spaces/1", "abc-defg-hij", std::nullopt};
const GoogleMeetIndexedDBResult kSecond{"c2", "spaces/2", "xyz-abcd-efg", "Sync"};

TEST(MeetWindowResolver, DecidesByTheFirstRuleThatApplies) {
  const std::set<std::string> both{"https://meet.google.com/abc-defg-hij", "https://meet.google.com/xyz-abcd-efg"};
  struct Case {
    const char* name;
    Scan scan;
    std::set<std::string> tabs;
    bool running;
    std::optional<Reason> reason;  // none: detected
    std::string detectedCode;
  };
  const Case cases[] = {
      {"browser not running", Scan::scanned({kFirst}), both, false, Reason::chromeNotRunning, ""},
      {"no Meet tab before an undecided scan", Scan::indeterminate("x"), {}, true, Reason::noSessionMeetUrl, ""},
      {"undecided scan", Scan::indeterminate("x"), both, true, Reason::idbIndeterminate, ""},
      {"no meeting found", Scan::scanned({}), both, true, Reason::noRichCregCandidates, ""},
      {"meetings not open", Scan::scanned({kFirst}), {"https://meet.google.com/other-code-xyz"}, true, Reason::urlNotInOpenTabs, ""},
      {"both open: the scan's first", Scan::scanned({kSecond, kFirst}), both, true, std::nullopt, "xyz-abcd-efg"},
  };
  for (const auto& c : cases) {
    const auto decision = MeetWindowResolver::resolve(c.scan, c.tabs, c.running);
    EXPECT_EQ(decision.reason(), c.reason) << c.name;
    if (!c.reason) {
      ASSERT_TRUE(decision.resolution()) << c.name;
      EXPECT_EQ(decision.resolution()->idbResult.meetingCode, c.detectedCode);
      EXPECT_EQ(decision.resolution()->sessionUrl, "https://meet.google.com/" + c.detectedCode);
      EXPECT_EQ(decision.resolution()->sessionMeetUrls, c.tabs);
      EXPECT_EQ(decision.logText(), "detected");
    }
  }
  EXPECT_EQ(MeetWindowResolver::Decision::suppressed(Reason::urlNotInOpenTabs).logText(), "suppressed(urlNotInOpenTabs)");
  EXPECT_EQ(suppressReasonFromString("idbIndeterminate"), Reason::idbIndeterminate);
  EXPECT_EQ(suppressReasonFromString("other"), std::nullopt);
}

TEST(MeetUrls, CanonicalFormsAndMeetingCodes) {
  const std::pair<const char*, std::optional<std::string>> urls[] = {
      {"https://meet.google.com/abc-defg-hij", "https://meet.google.com/abc-defg-hij"},
      {"https://meet.google.com/abc-defg-hij?authuser=1", "https://meet.google.com/abc-defg-hij"},
      {"https://meet.google.com/abc-defg-hij#x", "https://meet.google.com/abc-defg-hij"},
      {"https://meet.google.com/abc-defg-hij/more", "https://meet.google.com/abc-defg-hij"},
      {"https://meet.google.com/abc-defg-hijk", std::nullopt},
      {"https://meet.google.com/Abc-defg-hij", std::nullopt},
      {"https://meet.google.com/", std::nullopt},
      {"https://meet.google.com/landing", std::nullopt},
      {"http://meet.google.com/abc-defg-hij", std::nullopt},
      {"https://meet.google.com.evil.example/abc-defg-hij", std::nullopt},
  };
  for (const auto& [url, canonical] : urls) EXPECT_EQ(MeetWindowResolver::canonicalMeetUrl(url), canonical) << url;
  EXPECT_EQ(MeetWindowResolver::canonicalMeetUrls({"https://meet.google.com/abc-defg-hij", "x",
                                                   "https://meet.google.com/abc-defg-hij?a"}),
            (std::vector<std::string>{"https://meet.google.com/abc-defg-hij", "https://meet.google.com/abc-defg-hij"}));

  const std::pair<const char*, std::optional<std::string>> codes[] = {
      {"Meet - ABC-defg-HIJ", "abc-defg-hij"},
      {"meet.google.com/abc-defg-hij?x", "abc-defg-hij"},
      {"abcd-efgh-ijkl", std::nullopt},
      {"xabc-defg-hij", std::nullopt},
      {"abc-defg-hij2", std::nullopt},
      {"first abcd-efgh-ijk then abc-defg-hij", "abc-defg-hij"},
      {"", std::nullopt},
  };
  for (const auto& [text, code] : codes) EXPECT_EQ(extractMeetingCode(text), code) << text;
}

}  // namespace
}  // namespace plenum
