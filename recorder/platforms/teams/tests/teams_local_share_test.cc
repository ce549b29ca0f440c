// What a Teams recording captures of the local user's share, tick by tick,
// on the simulated desktop: the web client's rules in order (the "Share
// content" button, shared windows and the tab-sharing bar, the browser's
// own share dialog in any language, a screen picked in the browser's
// picker, the page's sharing indicator), the app's rules, and the test
// harness's state honoured only in test mode.
#include "plenum/teams/teams_local_share.h"

#include <gtest/gtest.h>


#include "capture_test_support.h"
#include "platform/sim/ax_trees.h"
#include "sim_toolkit.h"
#include "plenum/readers/diagnostic_log_state.h"
#include "plenum/screenshare/desktop_media_picker_observer.h"
#include "recorded_share_capture.h"
#include "teams_scrapes_fake.h"

namespace plenum {
namespace {

constexpr int kShareBrowser = 400;
constexpr const char* kShareCategory = "TeamsMeetingRecorder";

// The browser with the call window, its own share dialog (titled in
// German), its share picker on the screen pane, and the page's sharing
// indicator; another program's window and dialog.
const std::string kShareScene = R"({"applications": [{"pid": 400, "name": "chromium"}, {"pid": 500, "name": "editor"}],
  "accessibility": {"applications": [
   {"pid": 400, "children": [
    {"id": "call", "role": "AXWindow", "windowId": 31, "attributes": {"AXTitle": "Teams call"}, "children": [
      {"id": "indicator", "role": "AXGroup",
       "attributes": {"AXPosition": {"x": 100, "y": 50}, "AXSize": {"width": 640, "height": 360}}}]},
    {"id": "dialog", "role": "AXWindow", "windowId": 33, "attributes": {"AXTitle": "Fenster", "AXSubrole": "AXDialog"}},
    {"id": "picker", "role": "AXWindow", "windowId": 77, "children": [
      {"id": "pickerDialog", "role": "AXGroup", "attributes": {"AXDOMClassList": ["DesktopMediaPickerDialogView"]},
       "children": [
        {"id": "tabs", "role": "AXRadioButton", "attributes": {"AXDOMClassList": ["TabbedPaneTab"], "AXSelected": false}},
        {"id": "windows", "role": "AXRadioButton", "attributes": {"AXDOMClassList": ["TabbedPaneTab"], "AXSelected": false}},
        {"id": "screens", "role": "AXRadioButton", "attributes": {"AXDOMClassList": ["TabbedPaneTab"], "AXSelected": true}},
        {"id": "windowRows", "role": "AXList", "children": [
          {"id": "notesRow", "role": "AXButton", "attributes": {"AXDOMClassList": ["DesktopMediaSourceView"], "AXDescription": "notes.txt"}}]},
        {"id": "screenRows", "role": "AXList", "children": [
          {"id": "screen2", "role": "AXButton", "attributes": {"AXDOMClassList": ["DesktopMediaSourceView"], "AXDescription": "Bildschirm 2"}},
          {"id": "whole", "role": "AXButton", "attributes": {"AXDOMClassList": ["DesktopMediaSourceView"], "AXDescription": "Entire screen"}}]}]}]}]},
   {"pid": 500, "children": [
    {"id": "notes", "role": "AXWindow", "windowId": 90, "attributes": {"AXTitle": "notes.txt"}},
    {"id": "notesDialog", "role": "AXWindow", "windowId": 91, "attributes": {"AXTitle": "Window", "AXSubrole": "AXDialog"}}]}]}})";

class TeamsLocalShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scene.desktop().apply(kShareScene).ok());
    displays(1);
    toolkit = test::simToolkit(scene);
    picker = std::make_shared<DesktopMediaPickerObserver>(toolkit, environment, kShareBrowser);
    ASSERT_TRUE(picker->start());
  }
  void TearDown() override {
    picker.reset();
    toolkit->shutdown();
  }

  void displays(int count) {
    platform::ShareableContent content;
    content.windows = {{90, 500, "editor", "", "notes.txt", {0, 0, 800, 600}, true}};
    for (int i = 0; i < count; ++i) {
      content.displays.push_back({static_cast<std::uint32_t>(i + 1), {1920.0 * i, 0, 1920, 1080}});
    }
    scene.desktop().screens().setContent(content);
  }
  std::shared_ptr<AXUIWrapper> element(int pid, const std::string& id) {
    return toolkit->newWrapper(scene.desktop().accessibility().element(pid, id));
  }
  // The user picks a row of the picker's screen pane.
  void pick(const std::string& row) {
    const bool window = row == "notesRow";
    scene.desktop().accessibility().setAttribute(kShareBrowser, "windows", "AXSelected", window);
    scene.desktop().accessibility().setAttribute(kShareBrowser, "screens", "AXSelected", !window);
    ASSERT_TRUE(scene.desktop().accessibility().post(kShareBrowser, "picker", "AXWindowCreated"));
    scene.scheduler.runUntilIdle();
    ASSERT_TRUE(scene.desktop().accessibility().setFocus(kShareBrowser, row));
    scene.scheduler.runUntilIdle();
  }
  TeamsLocalShare share(bool web, std::function<std::optional<DiagnosticLogState>()> testState = {}) {
    return TeamsLocalShare({scrapes, web ? picker : nullptr, nullptr, scene.sim.platform.screenCapture,
                            std::move(testState)},
                           scene.logger(kShareCategory));
  }
  TeamsLocalShare::Tick tick(bool web) { return {element(kShareBrowser, "call")->application(), {31}, web, false}; }
  bool logged(const std::string& line) { return scene.logged(kShareCategory, line); }

  test::CaptureScene scene;
  CaptureEnvironment environment = scene.environment();
  std::shared_ptr<AxToolkit> toolkit;
  std::shared_ptr<DesktopMediaPickerObserver> picker;
  std::shared_ptr<test::ScriptedScrapes> scrapes = std::make_shared<test::ScriptedScrapes>();
  test::RecordedCapture capture;
};

TEST_F(TeamsLocalShareTest, TheWebClientsRulesDecideInOrder) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> calls;
    bool sharing;
  };
  const std::vector<Case> cases = {
      {"the Share content button wins over a tab-sharing bar",
       [&] {
         scrapes->shareContentButton = true;
         scrapes->tabBar = {true, {element(kShareBrowser, "call")}};
       },
       {"end"}, false},
      {"a tab-sharing bar without windows stops", [&] { scrapes->tabBar = {true, {}}; }, {"end"}, false},
      {"the browser window with the tab-sharing bar", [&] { scrapes->tabBar = {true, {element(kShareBrowser, "call")}}; },
       {"window 31"}, true},
      {"another program's shared window, whatever its dialog is called",
       [&] { scrapes->sharedWindows = {element(500, "notesDialog")}; }, {"window 91"}, true},
      {"the browser's own share dialog in another language is no shared window: the page presents on one display",
       [&] {
         scrapes->sharedWindows = {element(kShareBrowser, "dialog")};
         scrapes->sharingLocally = true;
       },
       {"display 1"}, true},
      {"the page presents on two displays: the sharing indicator's frame",
       [&] {
         displays(2);
         scrapes->sharingLocally = true;
         scrapes->sharingIndicators = {element(kShareBrowser, "indicator")};
       },
       {"region 100,50 640x360"}, true},
      {"the page presents, nothing to capture", [&] {
         displays(2);
         scrapes->sharingLocally = true;
       }, {"end"}, false},
      {"nobody presents", [] {}, {"end"}, false},
      {"a numbered screen picked among two displays", [&] {
         displays(2);
         pick("screen2");
       }, {"display 2"}, true},
      {"the whole screen picked with one display", [&] { pick("whole"); }, {"display 1"}, true},
      {"a window picked while the page presents (no capture log)", [&] {
         pick("notesRow");
         scrapes->sharingLocally = true;
       }, {"window id 90"}, true},
      {"a window picked, the page does not present", [&] { pick("notesRow"); }, {"end"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    *scrapes = test::ScriptedScrapes();
    displays(1);
    picker->stop();
    ASSERT_TRUE(picker->start());
    capture.calls.clear();
    c.arrange();
    auto decider = share(true);
    decider.sync(tick(true), &capture);
    EXPECT_EQ(capture.calls, c.calls);
    EXPECT_EQ(decider.sharingLocally(), c.sharing);
  }
}

TEST_F(TeamsLocalShareTest, AScreenPickThatNamesNoDisplayLeavesTheCaptureAsItWas) {
  displays(2);
  pick("whole");
  auto decider = share(true);
  decider.sync(tick(true), &capture);
  EXPECT_TRUE(capture.calls.empty());
  EXPECT_TRUE(logged("E Teams web local share: screen picker selected (desc=Entire screen) but could not resolve a "
                     "display id"));
  EXPECT_TRUE(logged("I Cannot disambiguate Teams web full-screen share across multiple displays"));
}

TEST_F(TeamsLocalShareTest, TheAppsRulesAndAudioOnlyRecordings) {
  auto decider = share(false);
  decider.sync(tick(false), &capture);  // not presenting
  scrapes->sharingLocally = true;
  scrapes->sharedWindows = {element(500, "notes")};
  decider.sync(tick(false), &capture);
  scrapes->sharedWindows.clear();
  scrapes->sharingIndicators = {element(kShareBrowser, "indicator"), element(500, "notes")};
  decider.sync(tick(false), &capture);
  EXPECT_EQ(capture.calls, (std::vector<std::string>{"end", "window 90", "region 100,50 640x360"}));
  EXPECT_TRUE(logged("I Found 1 screen shared windows: [" + element(500, "notes")->description() + "]"));

  capture.calls.clear();
  auto audioOnly = tick(false);
  audioOnly.audioOnly = true;
  decider.sync(audioOnly, &capture);
  EXPECT_TRUE(capture.calls.empty());
}

TEST_F(TeamsLocalShareTest, InTestModeTheHarnessStateDecides) {
  // Sharing locally by the harness, whatever the page says; remote too.
  DiagnosticLogState state;
  state.screenShareActive = true;
  scrapes->shareContentButton = true;
  auto harness = share(true, [&] { return std::optional<DiagnosticLogState>(state); });
  harness.sync(tick(true), &capture);
  EXPECT_TRUE(harness.sharingLocally());
  EXPECT_FALSE(harness.sharingRemotely());
  state = {};
  state.remoteScreenShareActive = true;
  harness.sync(tick(true), &capture);
  EXPECT_FALSE(harness.sharingLocally());
  EXPECT_TRUE(harness.sharingRemotely());
  state = {};
  harness.sync(tick(true), &capture);
  EXPECT_EQ(capture.calls, (std::vector<std::string>{"region 0,0 1280x720", "region 0,0 1280x720", "end"}));
}

}  // namespace
}  // namespace plenum
