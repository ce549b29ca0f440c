// Teams window discovery over the simulated desktop: which windows hold a
// call, the search cache, titles, web addresses, the selected tab and the
// tab-sharing bar.
#include "plenum/teams/teams_top_level_scraper.h"

#include "teams_scenes.h"
#include "toolkit_test_support.h"

namespace plenum::test {
namespace {

using namespace std::chrono_literals;
using namespace teams;

std::vector<std::string> ids(const TeamsTopLevelScraper::Wrappers& found) {
  std::vector<std::string> out;
  for (const auto& w : found) out.push_back(w->title().value_or("?"));
  return out;
}

Json hangUp(std::string id) { return domId(std::move(id), "hangup-button"); }

// A browser window: its tab strip, and the page (with `page` inside) in the
// browser view.
Json browserWindow(const std::string& id, std::vector<Json> tabs, std::vector<Json> page) {
  return window(id, {{"AXTitle", id}},
                {classes(id + "-root", "AXGroup", {"BrowserRootView"},
                         {classes(id + "-strip", "AXGroup", {"TabStripRegionView"}, std::move(tabs)),
                          classes(id + "-view", "AXGroup", {"BrowserView"},
                                  {node(id + "-doc", "AXWebArea", Json::object(), std::move(page))})})});
}

Json tab(const std::string& id, Json attributes) {
  return classes(id, "AXRadioButton", {"Tab"}, {}, std::move(attributes));
}

struct TopLevel : ::testing::Test {
  Toolkit t;
  UiScrapingService& scraping = t.toolkit->scraping();
  TeamsTopLevelScraper scraper{*t.toolkit};

  void pastFirstSecond() { t.scheduler.advance(1s); }
};

TEST_F(TopLevel, AppMeetingWindowsAreCallsNotChatsOrPreJoinScreens) {
  t.load(app(7, "Microsoft Teams",
             {window("call", {{"AXTitle", "Weekly | Microsoft Teams"}}, {hangUp("h1")}),
              window("chat", {{"AXTitle", "Chat | Bob | Microsoft Teams"}}, {hangUp("h2")}),
              window("idle", {{"AXTitle", "Planning | Microsoft Teams"}}),
              window("dialog", {{"AXTitle", "Anything"}, {"AXSubrole", "AXDialog"}}, {hangUp("h3")}),
              window("prejoin", {{"AXTitle", "Review | Microsoft Teams"}},
                     {hangUp("h4"), domId("j", "prejoin-join-button")}),
              window("hold", {{"AXTitle", "On hold | Microsoft Teams"}}, {hangUp("h5"), domId("r", "resume-button")})}));
  EXPECT_TRUE(scraper.getTeamsMeetingWindows(7).empty()) << "a new instance searches nothing in its first second";
  pastFirstSecond();
  EXPECT_EQ(ids(scraper.getTeamsMeetingWindows(7)), (std::vector<std::string>{"Weekly | Microsoft Teams", "Anything"}));
}

TEST_F(TopLevel, AFoundWindowIsReusedForFiveSecondsWhileItStaysValid) {
  t.load(app(7, "Microsoft Teams", {window("call", {{"AXTitle", "Weekly | Microsoft Teams"}}, {hangUp("h")}),
                                     window("other", {{"AXTitle", "Other | Microsoft Teams"}}, {hangUp("h2")})}));
  pastFirstSecond();
  EXPECT_EQ(scraper.getTeamsMeetingWindows(7).size(), 2u);
  t.desktop().accessibility().remove(7, "h2");
  t.scheduler.advance(4s);
  EXPECT_EQ(scraper.getTeamsMeetingWindows(7).size(), 2u) << "cached";
  t.scheduler.advance(2s);
  EXPECT_EQ(ids(scraper.getTeamsMeetingWindows(7)), (std::vector<std::string>{"Weekly | Microsoft Teams"}));

  // A minimized (or closed) window spoils the entry at once.
  t.desktop().accessibility().setAttribute(7, "call", "AXMinimized", true);
  t.desktop().accessibility().remove(7, "h");
  EXPECT_TRUE(scraper.getTeamsMeetingWindows(7).empty());
  EXPECT_EQ(t.logged("TeamsTopLevelScraper"), std::vector<std::string>{"Cached elements are invalid, clearing cache"});
}

TEST_F(TopLevel, AClosedWindowSpoilsTheCacheAtOnce) {
  const auto scene = [](bool inCall) {
    return app(7, "Microsoft Teams", {window("call", {{"AXTitle", "Weekly | Microsoft Teams"}},
                                             inCall ? std::vector<Json>{hangUp("h")} : std::vector<Json>{})});
  };
  t.load(scene(true));
  pastFirstSecond();
  EXPECT_EQ(scraper.getTeamsMeetingWindows(7).size(), 1u);
  t.load(scene(false));  // a new tree: the cached window is gone
  EXPECT_TRUE(scraper.getTeamsMeetingWindows(7).empty());
  EXPECT_EQ(t.logged("TeamsTopLevelScraper"), std::vector<std::string>{"Cached elements are invalid, clearing cache"});
}

TEST_F(TopLevel, AnEmptySearchHoldsBackOnlyItsOwnProcessForASecond) {
  t.load(app(7, "chromium", {window("w", {{"AXTitle", "w"}})}));
  t.load(app(8, "chromium", {window("w8", {{"AXTitle", "Meet | Microsoft Teams"}}, {hangUp("h")})}));
  pastFirstSecond();
  EXPECT_TRUE(scraper.getTeamsMeetingWindows(7).empty());
  EXPECT_EQ(scraper.getTeamsMeetingWindows(8).size(), 1u) << "another browser is still searched";
  t.load(app(7, "chromium", {window("w", {{"AXTitle", "Call | Microsoft Teams"}}, {hangUp("h")})}));
  t.scheduler.advance(500ms);
  EXPECT_TRUE(scraper.getTeamsMeetingWindows(7).empty());
  t.scheduler.advance(500ms);
  EXPECT_EQ(scraper.getTeamsMeetingWindows(7).size(), 1u);
}

TEST_F(TopLevel, WebMeetingWindowsShowTheCallInsideTheBrowserView) {
  t.load(app(9, "chromium", {browserWindow("call", {}, {hangUp("h1")}),
                             browserWindow("lobby", {}, {hangUp("h2"), domId("j", "prejoin-join-button")}),
                             window("bare", {{"AXTitle", "bare"}}, {hangUp("h3")})}));
  pastFirstSecond();
  EXPECT_EQ(ids(scraper.getTeamsWebMeetingWindows(9)), std::vector<std::string>{"call"});
}

TEST_F(TopLevel, CachedWindowIdentifiersAreLoggedAtDebugLevelOnly) {
  t.load(app(7, "Microsoft Teams",
             {window("call", {{"AXTitle", "Weekly | Microsoft Teams"}, {"AXIdentifier", "main-window"}}, {hangUp("h")})}));
  pastFirstSecond();
  scraper.getTeamsMeetingWindows(7);
  scraper.getTeamsMeetingWindows(7);
  bool debugLine = false;
  for (const auto& line : t.desktop().logLines()) {
    if (line.message != "AX identifier: main-window (good to cache as a refinding hint)") continue;
    debugLine = true;
    EXPECT_EQ(line.level, platform::LogLevel::debug);
  }
  EXPECT_TRUE(debugLine);
}

TEST(TeamsTitles, TitlesLoseTheAppAndCompactViewParts) {
  Toolkit t;
  const std::pair<const char*, const char*> cases[] = {
      {"Meeting compact view | Design review | Microsoft Teams", "Design review"},
      {" | Microsoft Teams", ""},
      {"  Standup \n", "Standup"},
  };
  std::vector<Json> windows;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    windows.push_back(window("w" + std::to_string(i), {{"AXTitle", cases[i].first}}));
  }
  windows.push_back(window("untitled", {{"AXTitle", 5}}));
  t.load(app(7, "Microsoft Teams", windows));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(TeamsTopLevelScraper::getTeamsTitle(t.element(7, "w" + std::to_string(i))), cases[i].second)
        << cases[i].first;
  }
  EXPECT_EQ(TeamsTopLevelScraper::getTeamsTitle(t.element(7, "untitled")), std::nullopt);
  EXPECT_EQ(TeamsTopLevelScraper::getTeamsTitle(nullptr), std::nullopt);
}

TEST(TeamsWebUrls, OnlyTeamsHostsWithoutFragments) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://teams.microsoft.com/v2/?meetingjoin=true#/l/meetup-join/x", "https://teams.microsoft.com/v2/?meetingjoin=true"},
      {"https://TEAMS.Live.com/meet/123?p=abc", "https://TEAMS.Live.com/meet/123?p=abc"},
      {"https://user@teams.cloud.microsoft:443/x#y", "https://user@teams.cloud.microsoft:443/x"},
      {"https://evilteams.microsoft.com/x", nullptr},
      {"https://teams.microsoft.com.example.org/x", nullptr},
      {"teams.microsoft.com/x", nullptr},
      {"https:///x", nullptr},
      {"https://teams.microsoft.com/a b", nullptr},
      {"https://teams.microsoft.com:x/", nullptr},
      {"", nullptr},
  };
  std::vector<std::string> all, expected;
  for (const auto& [url, canonical] : cases) {
    all.emplace_back(url);
    if (canonical) expected.emplace_back(canonical);
    auto found = TeamsTopLevelScraper::canonicalTeamsWebUrl(url);
    EXPECT_EQ(found.value_or("<none>"), canonical ? canonical : "<none>") << url;
  }
  all.push_back(all.front());
  expected.push_back(expected.front());
  EXPECT_EQ(TeamsTopLevelScraper::filterTeamsWebUrls(all), expected);
}

TEST_F(TopLevel, TheSelectedTeamsTabPrefersTheWindowShowingTheCall) {
  t.load(app(9, "chromium",
             {browserWindow("first", {tab("t1", {{"AXDescription", "Chat | teams.microsoft.com"}, {"AXSelected", "TRUE"}})}, {}),
              browserWindow("second", {tab("t2", {{"AXTitle", "Call | Microsoft Teams"}, {"AXValue", 1}})}, {hangUp("h")}),
              browserWindow("unselected", {tab("t3", {{"AXTitle", "Microsoft Teams"}, {"AXValue", 0}})}, {hangUp("h3")}),
              browserWindow("elsewhere", {tab("t4", {{"AXTitle", "News"}, {"AXSelected", true}})}, {hangUp("h4")})}));
  auto found = TeamsTopLevelScraper::findTeamsWebWindowBySelectedTab(scraping, 9);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->window->title(), "second");
  EXPECT_TRUE(found->tab->isEqual(*t.element(9, "t2")));

  t.desktop().accessibility().remove(9, "h");
  found = TeamsTopLevelScraper::findTeamsWebWindowBySelectedTab(scraping, 9);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->window->title(), "first");

  t.load(app(9, "chromium", {browserWindow("unselected", {tab("t3", {{"AXTitle", "Microsoft Teams"}})}, {})}));
  EXPECT_FALSE(TeamsTopLevelScraper::findTeamsWebWindowBySelectedTab(scraping, 9));
}

// A browser window with the tab-sharing bar holding `entries` entries; the
// page's address is on the web document, as Chromium gives it on Linux.
Json sharingWindow(const std::string& id, const std::string& address, int entries) {
  std::vector<Json> items;
  for (int i = 0; i < entries; ++i) items.push_back(node(id + "-entry" + std::to_string(i), "AXStaticText"));
  Json bar = classes(id + "-bar", "AXGroup", {"TabSharingStatusMessageView"}, items);
  Json infobar = node(id + "-infobar", "AXGroup", {{"AXSubrole", "AXApplicationAlertDialog"}}, {bar});
  Json appGroup = node(id + "-appgroup", "AXGroup", {{"AXSubrole", "AXApplicationGroup"}}, {infobar});
  Json nonClient = classes(id + "-nonclient", "AXGroup", {"NonClientView"}, {appGroup});
  Json document = node(id + "-doc", "AXWebArea", {{"AXDocument", address}});
  return window(id, {{"AXTitle", id}}, {node(id + "-group", "AXGroup", Json::object(), {nonClient, document})});
}

// The same as Chromium shows it on Linux: the bar in an infobar of the
// browser view, its statement its name.
Json linuxSharingWindow(const std::string& id, const std::string& address) {
  Json bar = classes(id + "-bar", "AXGroup", {"TabSharingStatusMessageView"}, {},
                     {{"AXTitle", "Sharing this tab to teams.microsoft.com"}});
  Json infobar = classes(id + "-infobar", "AXWindow", {"InfoBarView"}, {node(id + "-message", "AXGroup", Json::object(), {bar})},
                         {{"AXSubrole", "AXSystemDialog"}});
  Json container = classes(id + "-container", "AXGroup", {"InfoBarContainerView"}, {infobar});
  Json document = node(id + "-doc", "AXWebArea", {{"AXDocument", address}});
  Json browserView = classes(id + "-view", "AXGroup", {"BrowserView"}, {document, container});
  Json frameView = classes(id + "-frame", "AXGroup", {"BrowserFrameViewLinux"}, {browserView});
  return window(id, {{"AXTitle", id}}, {classes(id + "-nonclient", "AXGroup", {"NonClientView"}, {frameView})});
}

TEST_F(TopLevel, TabSharingBarsListTheSharedTabsWindowsButNotTeamsOwn) {
  t.load(app(9, "chromium",
             {sharingWindow("teams", "https://teams.microsoft.com/v2/", 1), sharingWindow("shared", "https://example.org/", 1),
              sharingWindow("busy", "https://example.org/", 2), window("plain", {{"AXTitle", "plain"}}),
              linuxSharingWindow("linux-teams", "https://teams.live.com/v2/"),
              linuxSharingWindow("linux-shared", "https://example.org/slides")}));
  auto [sharing, windows] = TeamsTopLevelScraper::discoverScreensharedTabWindows(scraping, t.app(9));
  EXPECT_TRUE(sharing);
  EXPECT_EQ(ids(windows), (std::vector<std::string>{"shared", "linux-shared"}));

  t.load(app(9, "chromium", {window("plain", {{"AXTitle", "plain"}})}));
  EXPECT_EQ(TeamsTopLevelScraper::discoverScreensharedTabWindows(scraping, t.app(9)).first, false);
  EXPECT_EQ(TeamsTopLevelScraper::discoverScreensharedTabWindows(scraping, nullptr).first, false);
}

}  // namespace
}  // namespace plenum::test
