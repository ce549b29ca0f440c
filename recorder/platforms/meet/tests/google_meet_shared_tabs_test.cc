// The tabs a Chromium browser shares, as the Meet recording finds them: the
// windows whose tab-sharing bar (as Chromium on Linux shows it) names one
// shared tab, never the Meet tab's own window, and the shared tab's content
// area.
#include <gtest/gtest.h>

#include <string>

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/meet/google_meet_top_level_scraper.h"
#include "toolkit_test_support.h"

namespace plenum {
namespace {

// A browser window showing `address`, with Chromium's tab-sharing bar when
// `bar` is set, and web areas of the given sizes.
std::string window(const std::string& id, const std::string& address, bool bar, const std::string& areas = "") {
  const std::string infobar =
      bar ? R"(, {"id": ")" + id + R"(-container", "role": "AXGroup", "attributes": {"AXDOMClassList": ["InfoBarContainerView"]},
          "children": [{"id": ")" + id + R"(-infobar", "role": "AXWindow",
            "attributes": {"AXDOMClassList": ["InfoBarView"], "AXSubrole": "AXSystemDialog"},
            "children": [{"id": ")" + id + R"(-status", "role": "AXGroup",
              "attributes": {"AXDOMClassList": ["TabSharingStatusMessageView"], "AXTitle": "Sharing this tab to meet.google.com"}}]}]})"
          : "";
  return R"({"id": ")" + id + R"(", "role": "AXWindow", "windowId": 7, "children": [
      {"id": ")" + id + R"(-nonclient", "role": "AXGroup", "attributes": {"AXDOMClassList": ["NonClientView"]}, "children": [
        {"id": ")" + id + R"(-view", "role": "AXGroup", "attributes": {"AXDOMClassList": ["BrowserView"]}, "children": [
          {"id": ")" + id + R"(-doc", "role": "AXWebArea", "attributes": {"AXDocument": ")" + address + R"("}})" + areas +
         infobar + "]}]}]}";
}

std::string area(const std::string& id, double width, double height) {
  return R"(, {"id": ")" + id + R"(", "role": "AXWebArea", "attributes": {"AXPosition": {"x": 5, "y": 90},
      "AXSize": {"width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) + "}}}";
}

std::string scene(const std::string& windows) {
  return R"({"applications": [{"pid": 9, "name": "chromium"}], "accessibility": {"applications": [
      {"pid": 9, "children": [)" + windows + "]}]}}";
}

TEST(GoogleMeetSharedTabs, WindowsSharingATabOtherThanMeetAndTheTabsContent) {
  test::Toolkit t;
  auto& scraping = t.toolkit->scraping();
  t.load(scene(window("meet", "https://meet.google.com/abc-defg-hij", true) + "," +
               window("slides", "https://example.org/slides", true, area("small", 300, 200) + area("big", 1200, 700) +
                                                                     area("flat", 2000, 0)) +
               "," + window("plain", "https://example.org/", false)));
  auto [seen, windows] = GoogleMeetTopLevelScraper::discoverScreensharedTabWindows(scraping, t.app(9));
  EXPECT_TRUE(seen);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_TRUE(windows.front()->isEqual(*t.element(9, "slides")));
  const auto rect = GoogleMeetTopLevelScraper::screensharedTabContentRect(scraping, windows.front());
  EXPECT_EQ(rect, (platform::AXRect{{5, 90}, {1200, 700}}));

  // Only Meet's own tab shared: the bar is seen, no window is taken.
  t.load(scene(window("meet", "https://meet.google.com/abc-defg-hij", true)));
  auto [seenAlone, none] = GoogleMeetTopLevelScraper::discoverScreensharedTabWindows(scraping, t.app(9));
  EXPECT_TRUE(seenAlone);
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(GoogleMeetTopLevelScraper::discoverScreensharedTabWindows(scraping, nullptr).first);
}

}  // namespace
}  // namespace plenum
