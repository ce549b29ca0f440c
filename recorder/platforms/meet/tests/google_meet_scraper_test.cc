// The Meet page scrapers over a simulated Chromium tree: the roster (tiles,
// captions that name nobody, mute, active speaker, host, the self-view
// overlay, the overflow count, participants sharing a name) and the local
// user's name from each of its four places.

#include "plenum/meet/google_meet_scraper.h"

#include <gtest/gtest.h>

#include <map>

#include "toolkit_test_support.h"

namespace plenum {
namespace {

constexpr int kBrowser = 300;

std::string text(const std::string& value) {
  return R"({"role": "AXStaticText", "attributes": {"AXValue": ")" + value + R"("}})";
}
std::string group(const std::string& classes, const std::string& children = "", const std::string& extra = "") {
  return R"({"role": "AXGroup", "attributes": {"AXDOMClassList": [)" + classes + "]" + extra + R"(}, "children": [)" +
         children + "]}";
}
// A video tile at x of a 1000 × 500 window, a quarter of it wide.
std::string tile(int x, const std::string& caption, const std::string& more = "") {
  return group(R"("oZRSLe")", text(caption) + more,
               R"(, "AXPosition": {"x": )" + std::to_string(x) + R"(, "y": 0}, "AXSize": {"width": 250, "height": 250})");
}
std::string window(const std::string& id, const std::string& children) {
  return R"({"id": ")" + id + R"(", "role": "AXWindow", "attributes": {"AXTitle": "Meet",
    "AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 1000, "height": 500}}, "children": [)" + children + "]}";
}
std::string landmark(const std::string& subrole, const std::string& children) {
  return R"({"role": "AXGroup", "attributes": {"AXSubrole": ")" + subrole + R"("}, "children": [)" + children + "]}";
}
std::string marker(const char* name) { return "," + group(std::string("\"") + name + "\""); }

const std::string kHostB = R"({"id": "hostB", "role": "AXGroup", "attributes": {"AXDOMClassList": ["eQJ1qd"]}})";

std::string scene() {
  const std::string roster = landmark(
      "AXLandmarkMain",
      group(R"("dkjMxf")", tile(0, "Jane Doe", marker("tWDL4c") + marker("FTMc0c"))) + "," +
          group(R"("kssMZb")", tile(250, "Bob", marker("fdKMD") + "," + kHostB)) + "," + tile(500, "Jane Doe") + "," + tile(0, "Others might still see your full video") + "," +
          tile(0, "You are presenting") + "," + tile(0, "12345") + "," + tile(0, "a b c d e f g") + "," +
          tile(0, "  ") + "," + tile(750, "Carl", marker("fdKMD")) + "," +
          group(R"("dkjMxf")", R"({"role": "AXButton", "children": [)" + text("More") + "]}") + "," +
          group(R"("dkjMxf")", R"({"role": "AXButton", "children": [)" + text("+12") + "]}"));
  const std::string selfViewFirst =
      landmark("AXLandmarkMain", group(R"("dkjMxf")", tile(0, "Your full video")));
  const std::string noSlots = landmark("AXLandmarkMain", tile(0, "Zoe"));
  const std::string people = landmark(
      "AXLandmarkComplementary", group(R"("cxdMu", "KV1GEc")", text("Pat Panel")) + "," + group(R"("cxdMu")", text("x")));
  const std::string windows =
      window("roster", roster) + "," + window("selfViewFirst", selfViewFirst) + "," + window("noSlots", noSlots) + "," +
      window("noMain", tile(0, "Ann")) + "," + window("floating", group(R"("aGWPv")", text("Ann Float")) + "," + people) +
      "," + window("panel", people + "," + text("Bo (You)")) + "," +
      window("marked", tile(0, "You are presenting", marker("tWDL4c")) + "," + tile(0, "Mia", marker("eQJ1qd")) + "," +
                           tile(0, "Tia", marker("tWDL4c"))) +
      "," + window("you", text("Alice (Your device)") + "," + text("Al  (You, presenting)")) + "," +
      window("youEnd", text("Alice (You")) + "," + window("nobody", text("Bob"));
  return R"({"applications": [{"pid": 300, "name": "Chromium"}],
    "accessibility": {"applications": [{"pid": 300, "children": [)" + windows + "]}]}}";
}

class GoogleMeetScraperTest : public ::testing::Test {
 protected:
  void SetUp() override { kit.load(scene()); }
  GoogleMeetWindow meetWindow(const std::string& id, GoogleMeetWindow::Kind kind = GoogleMeetWindow::Kind::main) {
    return {kind, kit.element(kBrowser, id)};
  }
  GoogleMeetScraper scraper() {
    return GoogleMeetScraper(
        kit.toolkit->scraping(), [this](const std::string& key) { return ids.emplace(key, ids.size()).first->second; },
        kit.log);
  }

  test::Toolkit kit;
  std::map<std::string, std::int64_t> ids;
};

struct Seen {
  std::string name;
  std::string uniqueId;
  std::int64_t id;
  bool audioOn;
  bool speaking;
  double x;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> seen(const GoogleMeetScraper::RosterScrape& roster) {
  std::vector<Seen> result;
  for (const auto& p : roster.participants) {
    EXPECT_TRUE(p.mixedRect && p.videoOn && !p.email) << p.name;
    if (!p.mixedRect) continue;
    EXPECT_EQ(p.mixedRect->id, p.id);
    EXPECT_DOUBLE_EQ(p.mixedRect->width, 0.25);
    EXPECT_DOUBLE_EQ(p.mixedRect->ar, 2.0);
    result.push_back({p.name, p.uniqueId, p.id, p.audioOn, p.isActiveSpeaker, p.mixedRect->x});
  }
  return result;
}

TEST_F(GoogleMeetScraperTest, RosterOfTilesWithHostSelfViewDuplicatesAndOverflowCount) {
  auto page = scraper();
  EXPECT_EQ(page.getHostId(), std::nullopt);
  auto roster = page.scrapeMeetingParticipants(meetWindow("roster"));
  // Jane Doe is muted; Bob speaks (indicator inside the speaker container)
  // and carries the last host marker; the second Jane Doe stays apart from
  // the first; the self-view overlay is the host's; Carl shows the
  // indicator outside a speaker container. Captions of a presentation, of
  // digits, of a sentence and of blanks name nobody.
  EXPECT_EQ(seen(roster), (std::vector<Seen>{{"Jane Doe", "Jane Doe", 0, false, false, 0},
                                            {"Bob", "Bob", 1, true, true, 0.25},
                                            {"Jane Doe", "Jane Doe #2", 2, true, false, 0.5},
                                            {"Bob", "Bob", 1, true, false, 0},
                                            {"Carl", "Carl", 3, true, false, 0.75}}));
  EXPECT_EQ(roster.collapsed, 12);
  EXPECT_EQ(page.hostName(), "Bob");
  EXPECT_EQ(page.getHostId(), 1);

  // Without Bob's marker the host moves to Jane Doe, the self-view with it;
  // ids stay what they were.
  ASSERT_TRUE(kit.desktop().accessibility().remove(kBrowser, "hostB"));
  roster = page.scrapeMeetingParticipants(meetWindow("roster"));
  EXPECT_EQ(page.getHostId(), 0);
  ASSERT_EQ(roster.participants.size(), 5u);
  EXPECT_EQ(roster.participants[3].uniqueId, "Jane Doe");
  EXPECT_EQ(roster.participants[3].id, 0);
}

TEST_F(GoogleMeetScraperTest, RosterWithoutHostMainAreaOrSlots) {
  auto page = scraper();
  // A self-view overlay before any host: no participant, a warning per scrape.
  auto roster = page.scrapeMeetingParticipants(meetWindow("selfViewFirst"));
  EXPECT_TRUE(roster.participants.empty());
  EXPECT_EQ(roster.collapsed, 0);  // the only slot holds a tile
  page.scrapeMeetingParticipants(meetWindow("selfViewFirst"));
  const auto warnings = kit.logged("GoogleMeetScraper");
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "Self-view overlay before any known host name; skipping tile"), 2);

  roster = page.scrapeMeetingParticipants(meetWindow("noSlots"));
  ASSERT_EQ(roster.participants.size(), 1u);
  EXPECT_EQ(roster.collapsed, std::nullopt);
  roster = page.scrapeMeetingParticipants(meetWindow("noMain"));
  EXPECT_TRUE(roster.participants.empty());
  EXPECT_EQ(roster.collapsed, std::nullopt);
}

TEST_F(GoogleMeetScraperTest, ParticipantsWhoseIdDoesNotFit32BitsAreLeftOut) {
  GoogleMeetScraper page(
      kit.toolkit->scraping(),
      [](const std::string& key) -> std::int64_t { return key == "Bob" ? std::int64_t{1} << 32 : 7; }, kit.log);
  const auto roster = page.scrapeMeetingParticipants(meetWindow("roster"));
  ASSERT_FALSE(roster.participants.empty());
  for (const auto& p : roster.participants) EXPECT_NE(p.name, "Bob");
}

TEST(GoogleMeetScraperStatics, OverflowCounts) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"+12", 12},
      {"12 others", 12},
      {"99+", 99},
      {"More", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // an Arabic-Indic three
      {"\xc2\xbd", std::nullopt},  // one half
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& [caption, count] : cases) {
    EXPECT_EQ(GoogleMeetScraper::parseCollapsedCount(caption), count) << caption;
  }
}

TEST_F(GoogleMeetScraperTest, LocalUserNameFromEachPlace) {
  using Kind = GoogleMeetWindow::Kind;
  const struct {
    const char* window;
    Kind kind;
    std::optional<std::string> name;
  } cases[] = {
      {"floating", Kind::main, "Ann Float"},    // before the people panel
      {"panel", Kind::main, "Pat Panel"},       // the panel's first entry, before "(You)"
      {"panel", Kind::popout, "Bo"},            // a pop-out has no panel
      {"marked", Kind::main, "Tia"},            // first marker first; a presentation caption is skipped
      {"you", Kind::main, "Al"},                // "(Your device)" names nobody
      {"youEnd", Kind::main, std::nullopt},     // nothing after "(You"
      {"nobody", Kind::main, std::nullopt},
  };
  auto page = scraper();
  for (const auto& c : cases) {
    EXPECT_EQ(page.scrapeLocalUserName(meetWindow(c.window, c.kind)), c.name) << c.window;
  }
}

}  // namespace
}  // namespace plenum
