// What a Meet recording captures of the local user's share, run by run, on
// the simulated desktop: the page's sign of presenting, shared windows and
// shared tabs (cropped to the tab's content), the browser's tab-sharing bar
// without a shared window, the share dialog taken for a whole-screen share,
// the display found by the presentation's shape, test mode, and what the
// core hears.
#include "plenum/meet/google_meet_local_share.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>
#include <variant>

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/logging/log_context.h"
#include "plenum/screenshare/desktop_media_picker_observer.h"
#include "toolkit_test_support.h"

namespace plenum {
namespace {

constexpr int kShareBrowser = 400;
constexpr const char* kShareCategory = "GoogleMeetMeetingRecorder";

// The browser's Meet window with the presentation, a window showing a
// shared tab, and the share dialog; another program's window.
constexpr std::string_view kShareScene = R"({"applications": [{"pid": 400, "name": "chromium"}, {"pid": 500, "name": "editor"}],
  "accessibility": {"applications": [
   {"pid": 400, "children": [
    {"id": "meet", "role": "AXWindow", "windowId": 31, "attributes": {"AXTitle": "Meet - abc-defg-hij"}, "children": [
      {"id": "presentation169", "role": "AXGroup",
       "attributes": {"AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 1600, "height": 900}}},
      {"id": "presentation43", "role": "AXGroup",
       "attributes": {"AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 800, "height": 600}}}]},
    {"id": "tab", "role": "AXWindow", "windowId": 32, "attributes": {"AXTitle": "Notes"}},
    {"id": "dialog", "role": "AXWindow", "windowId": 33,
     "attributes": {"AXTitle": "Window", "AXRoleDescription": "dialog"}},
    {"id": "picker", "role": "AXWindow", "windowId": 77, "children": [
      {"id": "pickerDialog", "role": "AXGroup", "attributes": {"AXDOMClassList": ["DesktopMediaPickerDialogView"]},
       "children": [
        {"id": "tabs", "role": "AXRadioButton", "attributes": {"AXDOMClassList": ["TabbedPaneTab"], "AXSelected": false}},
        {"id": "windows", "role": "AXRadioButton", "attributes": {"AXDOMClassList": ["TabbedPaneTab"], "AXSelected": false}},
        {"id": "screens", "role": "AXRadioButton", "attributes": {"AXDOMClassList": ["TabbedPaneTab"], "AXSelected": true}},
        {"id": "windowRows", "role": "AXList", "children": [
          {"id": "tabRow", "role": "AXButton", "attributes": {"AXDOMClassList": ["DesktopMediaSourceView"], "AXDescription": "Notes"}},
          {"id": "notesRow", "role": "AXButton", "attributes": {"AXDOMClassList": ["DesktopMediaSourceView"], "AXDescription": "notes.txt"}}]},
        {"id": "screenRows", "role": "AXList", "children": [
          {"id": "screen2", "role": "AXButton", "attributes": {"AXDOMClassList": ["DesktopMediaSourceView"], "AXDescription": "Bildschirm 2"}},
          {"id": "whole", "role": "AXButton", "attributes": {"AXDOMClassList": ["DesktopMediaSourceView"], "AXDescription": "Entire screen"}}]}]}]}]},
   {"pid": 500, "children": [
    {"id": "notes", "role": "AXWindow", "windowId": 90, "attributes": {"AXTitle": "notes.txt"}}]}]}})";

using Element = GoogleMeetLocalShare::Element;
using Elements = GoogleMeetLocalShare::Elements;

class FakeScrapes final : public GoogleMeetLocalShare::Scrapes {
 public:
  bool isScreensharingLocally(const GoogleMeetWindow&) override { return presenting; }
  Element rawRemoteScreenShare(const GoogleMeetWindow&) override { return presentation; }
  std::pair<bool, Elements> screensharedTabWindows(const Element&) override { return {tabBar, tabWindows}; }
  std::optional<platform::AXRect> screensharedTabContentRect(const Element&) override { return contentRect; }
  Elements screenSharedWindows() override { return shared; }
  Element application(int) override { return nullptr; }

  bool presenting = false;
  Element presentation;
  bool tabBar = false;
  Elements tabWindows;
  std::optional<platform::AXRect> contentRect;
  Elements shared;
};

std::string describe(const ScreenShareFrame& frame) {
  return std::visit(
      [](const auto& target) -> std::string {
        using T = std::decay_t<decltype(target)>;
        auto n = [](double v) { return std::to_string(static_cast<int>(v)); };
        if constexpr (std::is_same_v<T, ScreenShareFrame::Window>) {
          return "window " + std::to_string(target.window->windowId().value_or(0));
        } else if constexpr (std::is_same_v<T, ScreenShareFrame::WindowId>) {
          return "window id " + std::to_string(target.id);
        } else if constexpr (std::is_same_v<T, ScreenShareFrame::Screen>) {
          return "display " + std::to_string(target.displayId);
        } else if constexpr (std::is_same_v<T, ScreenShareFrame::Frame>) {
          return "region " + n(target.rect.x) + "," + n(target.rect.y) + " " + n(target.rect.width) + "x" +
                 n(target.rect.height);
        } else {
          return "window " + std::to_string(target.window->windowId().value_or(0)) + " cropped to " +
                 n(target.rect.x) + "," + n(target.rect.y) + " " + n(target.rect.width) + "x" + n(target.rect.height);
        }
      },
      frame.target);
}

class GoogleMeetLocalShareTest : public ::testing::Test {
 protected:
  void SetUp() override { t.load(kShareScene); }

  GoogleMeetLocalShare make(bool testMode = false) {
    GoogleMeetLocalShare::Services services;
    services.picker = picker;
    services.scrapes = scrapes;
    services.screens = t.sim.platform.screenCapture;
    services.startCapture = [this](ScreenShareFrame frame) { calls.push_back(describe(frame)); };
    services.endCapture = [this](bool emitScreenOff) { calls.push_back(emitScreenOff ? "end" : "end quietly"); };
    services.reportShare = [this](bool sharing) { calls.push_back(sharing ? "core: sharing" : "core: not sharing"); };
    if (testMode) services.testState = [this] { return testState; };
    return GoogleMeetLocalShare(std::move(services), PlenumLogger(t.log, std::string(kPlenumSubsystem), kShareCategory));
  }
  std::vector<std::string> run(GoogleMeetLocalShare& share, bool audioOnly = false) {
    calls.clear();
    share.syncLocalScreenShare({windows, t.app(kShareBrowser), kShareBrowser, "Chromium", audioOnly});
    return calls;
  }
  std::shared_ptr<AXUIWrapper> element(int pid, const char* id) { return t.element(pid, id); }
  bool logged(const std::string& line) {
    const auto lines = t.logged(kShareCategory);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // The browser's share picker, watched; the user picks a row.
  void watchPicker() {
    CaptureEnvironment environment;
    environment.logContext = t.log;
    environment.screen = t.sim.platform.screenCapture;
    environment.processes = t.sim.platform.processes;
    environment.workspace = t.sim.platform.workspace;
    environment.clock = &t.scheduler;
    environment.makeQueue = [this](const std::string& name) { return t.scheduler.makeQueue(name); };
    picker = std::make_shared<DesktopMediaPickerObserver>(t.toolkit, environment, kShareBrowser);
    ASSERT_TRUE(picker->start());
  }
  void pick(const std::string& row) {
    auto& ax = t.desktop().accessibility();
    const bool window = row.ends_with("Row");
    ax.setAttribute(kShareBrowser, "windows", "AXSelected", window);
    ax.setAttribute(kShareBrowser, "screens", "AXSelected", !window);
    ASSERT_TRUE(ax.post(kShareBrowser, "picker", "AXWindowCreated"));
    t.scheduler.runUntilIdle();
    ASSERT_TRUE(ax.setFocus(kShareBrowser, row));
    t.scheduler.runUntilIdle();
  }
  void TearDown() override { picker.reset(); }

  test::Toolkit t;
  std::shared_ptr<DesktopMediaPickerObserver> picker;
  std::shared_ptr<FakeScrapes> scrapes = std::make_shared<FakeScrapes>();
  std::vector<GoogleMeetWindow> windows{{GoogleMeetWindow::Kind::main, t.element(kShareBrowser, "meet")}};
  std::optional<DiagnosticLogState> testState;
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST_F(GoogleMeetLocalShareTest, WhatIsCapturedRunByRun) {
  struct Case {
    const char* name;
    std::function<void(FakeScrapes&)> setUp;
    Calls calls;
    bool sharing;
  };
  const std::vector<Case> cases = {
      {"not presenting", [](FakeScrapes&) {}, {"end"}, false},
      {"another program's window shared",
       [&](FakeScrapes& s) {
         s.presenting = true;
         s.shared = {element(500, "notes")};
       },
       {"window 90"}, true},
      {"a shared tab, cropped to its content",
       [&](FakeScrapes& s) {
         s.presenting = true;
         s.tabBar = true;
         s.tabWindows = {element(kShareBrowser, "tab")};
         s.contentRect = platform::AXRect{{10, 80}, {800, 600}};
       },
       {"window 32 cropped to 10,80 800x600"}, true},
      {"a shared tab without a content area: the whole window",
       [&](FakeScrapes& s) {
         s.presenting = true;
         s.tabBar = true;
         s.tabWindows = {element(kShareBrowser, "tab")};
       },
       {"window 32"}, true},
      {"the tab-sharing bar without a shared window: not sharing",
       [](FakeScrapes& s) {
         s.presenting = true;
         s.tabBar = true;
       },
       {"end"}, false},
      {"the share dialog first: the whole (only) display",
       [&](FakeScrapes& s) {
         s.presenting = true;
         s.shared = {element(kShareBrowser, "dialog"), element(500, "notes")};
       },
       {"display 1"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *scrapes = FakeScrapes{};
    c.setUp(*scrapes);
    auto share = make();
    EXPECT_EQ(run(share), c.calls);
    EXPECT_EQ(share.sharingLocally(), c.sharing);
  }
  EXPECT_TRUE(logged("Tab share detected; cropping window capture to content rect "
                     "CGRect(x: 10.0, y: 80.0, width: 800.0, height: 600.0)"));
}

TEST_F(GoogleMeetLocalShareTest, TheBrowsersPickerNamesTheWindowOrTheDisplay) {
  // The window list the picker's window rows stand for, in their order.
  t.setDisplays({{{0, 0}, {1280, 1024}}, {{1280, 0}, {1920, 1080}}});
  auto content = t.desktop().screens().shareableContent().value();
  content.windows = {{32, kShareBrowser, "chromium", "", "Notes", {0, 0, 800, 600}, true},
                     {90, 500, "editor", "", "notes.txt", {0, 0, 800, 600}, true}};
  t.desktop().screens().setContent(content);
  watchPicker();
  scrapes->presenting = true;
  scrapes->presentation = element(kShareBrowser, "presentation169");
  auto share = make();

  // A browser window picked: taken at once, whatever else is shared.
  scrapes->shared = {element(500, "notes")};
  pick("tabRow");
  EXPECT_EQ(run(share), Calls{"window id 32"});
  // Another program's window picked: not the picker's to decide.
  pick("notesRow");
  EXPECT_EQ(run(share), Calls{"window 90"});

  // A screen picked with nothing shared: the display its row numbers, else
  // the one shaped like the presentation.
  scrapes->shared.clear();
  pick("screen2");
  EXPECT_EQ(run(share), Calls{"display 2"});
  pick("whole");
  EXPECT_EQ(run(share), Calls{"display 2"});
  EXPECT_TRUE(logged("Screen picker selection (desc=Entire screen) \xe2\x86\x92 capturing display 2"));
  scrapes->presentation = element(kShareBrowser, "presentation43");
  EXPECT_EQ(run(share), Calls{"display 1"});
}

TEST_F(GoogleMeetLocalShareTest, AWholeScreenShareOnSeveralDisplaysIsTheOneShapedLikeThePresentation) {
  t.setDisplays({{{0, 0}, {1280, 1024}}, {{1280, 0}, {1920, 1080}}});
  scrapes->presenting = true;
  scrapes->presentation = element(kShareBrowser, "presentation169");
  auto share = make();
  EXPECT_EQ(run(share), Calls{"display 2"});
  EXPECT_TRUE(logged("DIAGNOSTIC - FIRST RUN: Screen share is on the entire screen."));

  // Two displays of one shape: none is guessed, nothing changes, and the
  // next run tries again.
  t.setDisplays({{{0, 0}, {1920, 1080}}, {{1920, 0}, {2560, 1440}}});
  EXPECT_EQ(run(share), Calls{});
  EXPECT_TRUE(share.sharingLocally());
  EXPECT_TRUE(logged("Failed to get screen share display id "));

  // Without the presentation there is nothing to match.
  scrapes->presentation = nullptr;
  EXPECT_EQ(run(share), Calls{});
  EXPECT_TRUE(logged("Failed to get remote screen share"));
}

TEST_F(GoogleMeetLocalShareTest, DisplayMatchingAspectRatio) {
  auto display = [](std::uint32_t id, double width, double height) {
    return platform::ShareableDisplay{id, {0, 0, width, height}};
  };
  const struct {
    const char* name;
    std::vector<platform::ShareableDisplay> displays;
    double ratio;
    std::optional<std::uint32_t> found;
  } cases[] = {
      {"nearer by more than the margin", {display(1, 1280, 1024), display(2, 1920, 1080)}, 16.0 / 9, 2},
      {"within the margin", {display(1, 1920, 1080), display(2, 1920, 1070)}, 16.0 / 9, std::nullopt},
      {"one display with a shape", {display(1, 1920, 0), display(2, 1280, 1024)}, 16.0 / 9, 2},
      {"no display with a shape", {display(1, 1920, 0)}, 1.5, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GoogleMeetLocalShare::displayMatchingAspectRatio(c.displays, c.ratio), c.found) << c.name;
  }
}

TEST_F(GoogleMeetLocalShareTest, DisplayFromPickerDescription) {
  auto share = make();
  t.setDisplays({{{0, 0}, {1920, 1080}}, {{1920, 0}, {1920, 1080}}});
  EXPECT_EQ(share.displayFromPickerDescription("Screen 2"), 2u);
  EXPECT_EQ(share.displayFromPickerDescription("Screen 3"), std::nullopt);
  EXPECT_EQ(share.displayFromPickerDescription("Entire screen"), std::nullopt);
  t.setDisplays({{{0, 0}, {1920, 1080}}});
  EXPECT_EQ(share.displayFromPickerDescription("Entire screen"), 1u);
}

TEST_F(GoogleMeetLocalShareTest, TestModeTakesTheHarnessState) {
  auto share = make(true);
  scrapes->presenting = true;
  testState = DiagnosticLogState{};
  testState->screenShareActive = true;
  EXPECT_EQ(run(share), Calls{"region 0,0 1280x720"});
  EXPECT_TRUE(share.sharingLocally());
  EXPECT_FALSE(share.sharingRemotely());
  testState.reset();
  EXPECT_EQ(run(share), Calls{"end"});
  EXPECT_FALSE(share.sharingLocally());
}

TEST_F(GoogleMeetLocalShareTest, TheCoreHearsOfAnyShareButNothingForAudioOnly) {
  auto share = make();
  scrapes->presenting = true;
  scrapes->shared = {element(500, "notes")};
  EXPECT_EQ(run(share, true), Calls{});
  calls.clear();
  share.syncCoreScreenShareState(true);
  share.syncCoreScreenShareState(false);
  EXPECT_EQ(calls, Calls{"core: not sharing"});
  share.setSharingRemotely(true);
  calls.clear();
  share.syncCoreScreenShareState(false);
  EXPECT_EQ(calls, Calls{"core: sharing"});
}

}  // namespace
}  // namespace plenum
