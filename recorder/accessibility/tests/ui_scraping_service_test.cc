// Searching, polling, validation, window lists and the wrapper cache over
// the simulated desktop.
#include "plenum/accessibility/ui_scraping_service.h"

#include "plenum/accessibility/wrapper_cache.h"
#include "toolkit_test_support.h"

namespace plenum::test {
namespace {

using namespace std::chrono_literals;
using S = UiElementSelector;

std::vector<std::string> titles(const UiScrapingService::Wrappers& found) {
  std::vector<std::string> out;
  for (const auto& w : found) out.push_back(w->title().value_or(w->role().value_or("?")));
  return out;
}

// Nested matches: groups a > (b > c), d, all titled.
constexpr std::string_view kNested = R"({"applications": [{"pid": 5, "name": "nested"}],
  "accessibility": {"applications": [{"pid": 5, "children": [
    {"id": "a", "role": "AXGroup", "attributes": {"AXTitle": "a"}, "children": [
      {"id": "b", "role": "AXGroup", "attributes": {"AXTitle": "b"}, "children": [
        {"id": "c", "role": "AXGroup", "attributes": {"AXTitle": "c"}}]},
      {"id": "d", "role": "AXGroup", "attributes": {"AXTitle": "d"}}]}]}]}})";

TEST(UiScrapingServiceTest, DepthLimitsAndPreOrder) {
  Toolkit t;
  t.load(kNested);
  auto& s = t.toolkit->scraping();
  auto groups = S::eq("AXRole", "AXGroup");
  auto root = t.element(5, "a");
  EXPECT_TRUE(s.findElements(root, "", groups, 0).empty()) << "depth 0 tests nothing";
  EXPECT_EQ(titles(s.findElements(root, "", groups, 1)), (std::vector<std::string>{"a"}));
  EXPECT_EQ(titles(s.findElements(root, "", groups, 2)), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(titles(s.findElements(root, "", groups, -1)), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(titles(s.findElements(root, "", groups, 10, 2)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(titles(s.findElements(5, "", S::eq("AXTitle", "d"), 10)), (std::vector<std::string>{"d"}));
  EXPECT_EQ(s.findElement(root, "", S::eq("AXTitle", "zzz"), 10), nullptr);
}

TEST(UiScrapingServiceTest, ASearchAsksEachElementOnceAndCountsUnderItsLabel) {
  Toolkit t({.reports = {.report = false, .attribution = false}});
  t.load(kMeetingScene);
  auto& s = t.toolkit->scraping();
  std::int64_t before = t.calls();
  auto found = s.findElements(101, "Zoom - participants", S::all({S::eq("AXRole", "AXStaticText"),
                                                                  S::parent(S::eq("AXDescription", "Participants"))}),
                              UiScrapingService::DEFAULT_TRAVERSAL_DEPTH);
  EXPECT_EQ(titles(found), (std::vector<std::string>{"Alice", "Bob"}));
  // 10 elements: one batch read and one children read each, and the parent
  // tests of the two texts (their parent's wrapper is a new one each time).
  EXPECT_LE(t.calls() - before, 10 * 2 + 2 * 3);
}

// A scrape tick: searches inside one caller's scope share its readings, from
// any root, and see the tree as first read until the thread acts or waits.
TEST(UiScrapingServiceTest, SearchesOfOneScopeReadEachElementOnceUntilTheThreadActsOrWaits) {
  Toolkit t;
  t.load(kMeetingScene);
  auto& s = t.toolkit->scraping();
  const auto texts = S::all({S::eq("AXRole", "AXStaticText"), S::parent(S::eq("AXDescription", "Participants"))});
  const auto mute = S::all({S::eq("AXRole", "AXButton"), S::oneOf("AXTitle", {"Mute", "Unmute"})});
  const auto alone = titles(s.findElements(t.app(101), "", texts, 10));
  const std::int64_t single = t.calls();

  AXUIWrapper::withTraversalCache([&] {
    const auto app = t.app(101);
    std::int64_t before = t.calls();
    EXPECT_EQ(titles(s.findElements(app, "", texts, 10)), alone);
    EXPECT_LE(t.calls() - before, single) << "the first search reads as a lone one";
    before = t.calls();
    EXPECT_EQ(titles(s.findElements(app, "", texts, 10)), alone);
    EXPECT_EQ(t.calls(), before) << "the same search again asks nothing";
    EXPECT_EQ(titles(s.findElements(app, "", mute, 10)), (std::vector<std::string>{"Mute"}));
    before = t.calls();
    EXPECT_EQ(titles(s.findElements(t.element(101, "window"), "", mute, 10)), (std::vector<std::string>{"Mute"}));
    EXPECT_LE(t.calls() - before, 3) << "another root reaches the same wrappers: only the new root is asked";

    t.desktop().accessibility().setAttribute(101, "mute", "AXTitle", "Unmute");
    EXPECT_EQ(titles(s.findElements(app, "", mute, 10)), (std::vector<std::string>{"Mute"})) << "one reading";
    s.findElement(app, "", mute, 10)->performAction("AXPress");
    EXPECT_EQ(titles(s.findElements(app, "", mute, 10)), (std::vector<std::string>{"Unmute"})) << "acted: read again";

    t.sleeper->onPause = [&] { t.desktop().accessibility().setAttribute(101, "mute", "AXTitle", "Mute"); };
    EXPECT_NE(s.pollForElement(app, S::eq("AXTitle", "Mute"), 2s, 500ms, 10), nullptr) << "a poll reads afresh";
  });
  const std::int64_t before = t.calls();
  EXPECT_EQ(titles(s.findElements(t.app(101), "", texts, 10)), alone);
  EXPECT_GT(t.calls(), before) << "the scope's readings end with it";
}

TEST(UiScrapingServiceTest, ProcessNames) {
  Toolkit t;
  t.load(kNested);
  t.launchProcess(5, "nested");
  t.launchProcess(6, "nested-helper");
  t.launchProcess(8, "other");
  auto& s = t.toolkit->scraping();
  EXPECT_EQ(s.getPidsForProcessName("nested"), (std::vector<int>{5}));
  EXPECT_EQ(s.getPidsForProcessName("helper"), (std::vector<int>{6}));
  EXPECT_EQ(s.getPidsForProcessName("e"), (std::vector<int>{5, 6, 8}));
  EXPECT_TRUE(s.getPidsForProcessName("missing").empty());
  EXPECT_EQ(titles(s.findElementsByProcessName("nested", "", S::eq("AXRole", "AXGroup"), 10, 3)),
            (std::vector<std::string>{"a", "b", "c"}));
}

TEST(UiScrapingServiceTest, FindClosest) {
  Toolkit t;
  t.load(kNested);
  auto& s = t.toolkit->scraping();
  auto c = t.element(5, "c");
  EXPECT_EQ(s.findClosest(c, "", S::eq("AXTitle", "a"), 2)->title(), "a");
  EXPECT_EQ(s.findClosest(c, "", S::eq("AXTitle", "a"), 1), nullptr);
  EXPECT_EQ(s.findClosest(c, "", S::eq("AXTitle", "c"), 0)->title(), "c");
  EXPECT_EQ(s.findClosest(c, "", S::all({}), -1), nullptr);
}

TEST(UiScrapingServiceTest, PollingWaitsInVirtualTime) {
  Toolkit t;
  t.load(kMeetingScene);
  auto& s = t.toolkit->scraping();
  auto root = t.app(101);
  auto banner = S::eq("AXTitle", "Recording");

  EXPECT_EQ(s.pollForElement(root, S::eq("AXTitle", "Mute"), 0s, 500ms, 10), nullptr) << "no time, no search";
  EXPECT_NE(s.pollForElement(root, S::eq("AXTitle", "Mute"), 10s, 500ms, 10), nullptr);
  EXPECT_EQ(t.sleeper->pauses, 0);

  // The banner appears 2 s in.
  t.sleeper->onPause = [&] {
    if (t.scheduler.elapsed() >= 2s) t.desktop().accessibility().setAttribute(101, "mute", "AXTitle", "Recording");
  };
  EXPECT_NE(s.pollForElement(101, banner, 10s, 500ms, 10), nullptr);
  EXPECT_EQ(t.sleeper->pauses, 4);
  EXPECT_EQ(s.pollForElements(root, S::eq("AXTitle", "nothing"), 3s, 1s, 10, std::nullopt).size(), 0u);
  EXPECT_FALSE(s.waitUntilElementDisappears(root, banner, 2s, 1s, 10));
  EXPECT_TRUE(s.waitUntilElementDisappears(root, S::eq("AXTitle", "nothing"), 2s, 1s, 10));
}

TEST(UiScrapingServiceTest, ValidationUsesEveryMonitor) {
  Toolkit t;
  t.load(kMeetingScene);
  auto& s = t.toolkit->scraping();
  auto mute = t.element(101, "mute");
  EXPECT_TRUE(s.isElementClickable(*mute));
  t.desktop().accessibility().setAttribute(101, "window", "AXMain", false);
  EXPECT_TRUE(s.isElementClickable(*mute)) << "not being the main window is only logged";
  EXPECT_FALSE(s.isElementInForeground(*mute));

  // Left of the main screen, on the second monitor.
  t.desktop().accessibility().setAttribute(101, "mute", "AXPosition", platform::AXPoint{-500, 300});
  EXPECT_FALSE(s.validateElement(*mute, false, true));
  t.setDisplays({{{0, 0}, {1280, 800}}, {{-1920, 0}, {1920, 1080}}});
  EXPECT_TRUE(s.validateElement(*mute, false, true));

  t.desktop().accessibility().setAttribute(101, "mute", "AXSize", platform::AXSize{0, 40});
  EXPECT_FALSE(s.validateElement(*mute, false, true));
  EXPECT_TRUE(s.validateElement(*mute, false, false));
  t.desktop().accessibility().setAttribute(101, "window", "AXMinimized", true);
  EXPECT_FALSE(s.validateElement(*mute, true, false));
  auto lines = t.logged("UiScrapingService");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Element validation failed: window is minimized"), lines.end());
}

TEST(UiScrapingServiceTest, WindowListsAndTheSharingIndicator) {
  Toolkit t;
  t.load(kMeetingScene);
  // A browser shares one tab: its bar only states the share there, and
  // offers "Share this tab instead" on the other window's tab.
  auto window = [](const std::string& id, int windowId, const std::string& title, const std::string& status) {
    return R"({"id": ")" + id + R"(", "role": "AXWindow", "windowId": )" + std::to_string(windowId) +
           R"(, "attributes": {"AXTitle": ")" + title + R"("}, "children": [
        {"id": ")" + id + R"(-nc", "role": "AXGroup", "attributes": {"AXDOMClassList": ["NonClientView"]}, "children": [
          {"id": ")" + id + R"(-bar", "role": "AXWindow", "attributes": {"AXDOMClassList": ["InfoBarView"],
            "AXSubrole": "AXSystemDialog"}, "children": [)" + status + "]}]}]}";
  };
  const std::string statement = R"({"id": "s1", "role": "AXGroup", "attributes": {"AXDOMClassList":
      ["TabSharingStatusMessageView"], "AXTitle": "Sharing this tab to meet.example"}})";
  const std::string offer = R"({"id": "s2", "role": "AXGroup", "attributes": {"AXDOMClassList":
      ["TabSharingStatusMessageView"]}, "children": [
        {"id": "s2t", "role": "AXStaticText", "attributes": {"AXTitle": "Sharing notes.txt to meet.example"}},
        {"id": "s2b", "role": "AXButton", "attributes": {"AXTitle": "Share this tab instead"}}]})";
  // A window of an application without a title (no running application
  // names it) shares its tab too: it is never shown shared.
  t.load(R"({"applications": [{"pid": 300, "name": "Editor"}],
    "accessibility": {"applications": [{"pid": 300, "attributes": {"AXTitle": "Editor"}, "children": [)" +
         window("doc", 32, "notes.txt", statement) + "," + window("other", 31, "inbox", offer) +
         R"(]}, {"pid": 301, "children": [)" + window("slides", 33, "slides", statement) + "]}]}}");
  t.publishWindows();
  auto content = t.desktop().screens().shareableContent().value();
  content.windows.push_back({.id = 33, .pid = 301, .title = "slides"});
  t.desktop().screens().setContent(content);
  auto& s = t.toolkit->scraping();
  EXPECT_EQ(s.getAllPidsWithOpenWindows(WindowListOption::onScreenOnly), (std::set<int>{101, 300, 301}));
  EXPECT_EQ(s.getAllOpenWindows(WindowListOption::all).size(), 4u);
  auto pairs = s.getAllWindowTitles();
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::pair<std::string, std::string>("notes.txt", "Editor")),
            pairs.end());
  EXPECT_EQ(titles(s.discoverScreenSharedWindows()), (std::vector<std::string>{"notes.txt"}));
  EXPECT_TRUE(s.discoverScreenSharedWindows(std::vector<std::string>{"edit"}).empty());
}

TEST(UiScrapingServiceTest, WrapperCacheIsBoundedAndForgetsExitedApplications) {
  Toolkit t({.wrapperCacheCapacity = 3});
  t.load(kNested);
  t.launchProcess(5, "nested");
  auto& s = t.toolkit->scraping();
  s.enableWrapperCaching();
  auto& cache = t.toolkit->wrapperCache();
  auto first = s.cachedWrapper(t.desktop().accessibility().element(5, "a"));
  EXPECT_EQ(first, s.cachedWrapper(t.desktop().accessibility().element(5, "a")));
  s.findElements(5, "", S::all({}), 10);  // 5 elements through the factory
  EXPECT_EQ(cache.stats().size, 3u);
  t.desktop().processes().exit(5);
  cache.dropExitedApplications();
  EXPECT_EQ(cache.stats().size, 0u);
  s.disableWrapperCaching();
  EXPECT_EQ(cache.stats(), (WrapperCache::Stats{0, 0, 0}));
  cache.printStats();
  auto printed = t.printedLines();
  EXPECT_NE(std::find(printed.begin(), printed.end(), "Hit rate: 0.00%"), printed.end());
}

}  // namespace
}  // namespace plenum::test
