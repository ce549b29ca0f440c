// The main Meet window over accessibility on the simulated desktop: found by
// its selected Meet tab, then answered from that witness while it holds, and
// searched for again when it is stale, dirty, made for another address or no
// longer true.

#include <gtest/gtest.h>

#include "meet_detector_test_support.h"
#include "plenum/meet/meet_window_source.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

constexpr char kCall[] = "https://meet.google.com/abc-defg-hij";

// A browser window whose tab strip holds the call's tab (selected) and
// another one, and whose page shows Meet's main landmark.
constexpr char kBrowser[] = R"({"accessibility": {"applications": [{"pid": 400, "children": [
  {"id": "win", "role": "AXWindow", "attributes": {"AXTitle": "Meet - abc-defg-hij - Chromium"}, "children": [
    {"id": "strip", "role": "AXTabGroup", "children": [
      {"id": "tab", "role": "AXRadioButton",
       "attributes": {"AXSubrole": "AXTabButton", "AXTitle": "Meet - abc-defg-hij", "AXSelected": true}},
      {"id": "other", "role": "AXRadioButton",
       "attributes": {"AXSubrole": "AXTabButton", "AXTitle": "Inbox", "AXSelected": false}}]},
    {"id": "page", "role": "AXWebArea", "children": [
      {"id": "main", "role": "AXGroup", "attributes": {"AXSubrole": "AXLandmarkMain"}}]}]}]}]}})";

class MeetWindowSourceTest : public ::testing::Test {
 protected:
  MeetWindowSourceTest() {
    EXPECT_TRUE(h_.scene.desktop().apply(kBrowser).ok());
    toolkit_ = h_.makeToolkit();
    windows_ = std::make_unique<AccessibilityMeetWindows>(toolkit_->scraping(), h_.scene.scheduler,
                                                          h_.scene.logger("GoogleMeetRecorder"));
  }
  ~MeetWindowSourceTest() override { toolkit_->shutdown(); }

  // The main window's id in the scene ("" for none), and whether it was
  // searched for (a search that finds the tab logs its line).
  std::pair<std::string, bool> resolve(const std::optional<std::string>& url = std::string(kCall)) {
    const auto before = resolvedLines();
    auto window = windows_->mainMeetWindow(test::kBrowserPid, url);
    const bool searched = resolvedLines() > before;
    if (!window) return {"", searched};
    const bool isWin = window->element() == h_.scene.desktop().accessibility().element(test::kBrowserPid, "win");
    return {isWin ? "win" : "other", searched};
  }
  std::size_t resolvedLines() const {
    return h_.scene.count("GoogleMeetRecorder",
                          "I Resolved general Meet window via selected tab witness: Meet - abc-defg-hij - Chromium");
  }

  test::MeetHarness h_;
  std::shared_ptr<AxToolkit> toolkit_;
  std::unique_ptr<AccessibilityMeetWindows> windows_;
};

TEST_F(MeetWindowSourceTest, TheWitnessAnswersWhileItHoldsAndEachReasonToDoubtItSearchesAgain) {
  using Resolved = std::pair<std::string, bool>;
  EXPECT_EQ(resolve(), (Resolved{"win", true}));
  EXPECT_EQ(resolve(), (Resolved{"win", false}));

  struct Case {
    const char* name;
    std::function<void()> doubt;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"another address", [] {}, std::string("https://meet.google.com/xyz-abcd-efg")},
      {"a title change", [&] { windows_->markMainWindowDirty(); }, std::string(kCall)},
      {"ten seconds old", [&] { h_.ticks(10); }, std::string(kCall)},
      {"the browser restarted", [&] { windows_->forgetMainWindow(true); }, std::string(kCall)},
  };
  for (const auto& c : cases) {
    c.doubt();
    EXPECT_EQ(resolve(c.url), (Resolved{"win", true})) << c.name;
    EXPECT_EQ(resolve(c.url), (Resolved{"win", false})) << c.name;
  }
  h_.ticks(9);
  EXPECT_EQ(resolve(), (Resolved{"win", false}));
}

TEST_F(MeetWindowSourceTest, ATabNoLongerSelectedEndsTheWitnessAndNoCallWindowIsNone) {
  EXPECT_EQ(resolve().first, "win");
  auto& ax = h_.scene.desktop().accessibility();
  ax.setAttribute(test::kBrowserPid, "tab", "AXSelected", false);
  ax.setAttribute(test::kBrowserPid, "other", "AXSelected", true);
  EXPECT_EQ(resolve(), (std::pair<std::string, bool>{"", false}));
  ax.setAttribute(test::kBrowserPid, "other", "AXSelected", false);
  ax.setAttribute(test::kBrowserPid, "tab", "AXSelected", true);
  EXPECT_EQ(resolve(), (std::pair<std::string, bool>{"win", true}));
}

}  // namespace
}  // namespace plenum
