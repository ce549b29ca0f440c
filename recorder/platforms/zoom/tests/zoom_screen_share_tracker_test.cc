// Zoom screen-share tracking: what the local share captures, when the
// capture ends, and what the core library and the log hear.
#include "plenum/zoom/zoom_screen_share_tracker.h"

#include <gtest/gtest.h>

#include <fstream>

#include "capture_test_support.h"
#include "testing/temp_dir.h"
#include "plenum/screenshare/capture_log_observer.h"
#include "toolkit_test_support.h"

namespace plenum::test {
namespace {

struct Scene {
  bool statusBar = false;
  // Where the status bar sits: display 1 (x < 1280) or display 2.
  double statusBarX = 1400;
  bool annotation = false;
  bool sharedWindow = false;
};

std::string window(const std::string& id, int windowId, const std::string& title, double x, double y,
                   const std::string& children = "") {
  return R"({"id": ")" + id + R"(", "role": "AXWindow", "windowId": )" + std::to_string(windowId) +
         R"(, "attributes": {"AXTitle": ")" + title + R"(", "AXPosition": {"x": )" + std::to_string(x) +
         R"(, "y": )" + std::to_string(y) + R"(}, "AXSize": {"width": 640, "height": 40}}, "children": [)" + children +
         "]}";
}

std::string sceneJson(const Scene& s) {
  std::string zoom = window("main", 11, "Zoom Meeting", 0, 0);
  if (s.statusBar) zoom += "," + window("statusbar", 12, "zoom share statusbar window", s.statusBarX, 0);
  if (s.annotation) zoom += "," + window("annotation", 13, "Annotation - Zoom", 100, 100);
  // A shared window: its browser's tab-sharing bar states the share.
  const std::string bar = R"({"id": "nc", "role": "AXGroup", "attributes": {"AXDOMClassList": ["NonClientView"]},
      "children": [{"id": "infobar", "role": "AXWindow", "attributes": {"AXDOMClassList": ["InfoBarView"],
        "AXSubrole": "AXSystemDialog"}, "children": [{"id": "status", "role": "AXGroup", "attributes":
          {"AXDOMClassList": ["TabSharingStatusMessageView"], "AXTitle": "Sharing this tab to zoom.us"}}]}]})";
  std::string other = window("notes", 22, "Notes", 50, 50, s.sharedWindow ? bar : "");
  return R"({"applications": [{"pid": 101, "bundleIdentifier": "us.zoom.xos", "name": "zoom.us"},
                              {"pid": 200, "name": "notes"}],
    "accessibility": {"applications": [{"pid": 101, "attributes": {"AXTitle": "zoom.us"}, "children": [)" +
         zoom + R"(]}, {"pid": 200, "attributes": {"AXTitle": "notes"}, "children": [)" + other + "]}]}}";
}

std::string describe(const ScreenShareFrame& frame) {
  using F = ScreenShareFrame;
  auto id = [](const CaptureWindowPtr& w) { return std::to_string(w->windowId().value_or(0)); };
  if (auto* f = std::get_if<F::Window>(&frame.target)) return "window " + id(f->window);
  if (auto* f = std::get_if<F::WindowId>(&frame.target)) return "window id " + std::to_string(f->id);
  if (auto* f = std::get_if<F::Screen>(&frame.target)) return "screen " + std::to_string(f->displayId);
  if (auto* f = std::get_if<F::CroppedWindow>(&frame.target)) return "cropped " + id(f->window);
  const auto& f = std::get<F::Frame>(frame.target);
  std::string text = "frame " + std::to_string(int(f.rect.x)) + "," + std::to_string(int(f.rect.y)) + " " +
                     std::to_string(int(f.rect.width)) + "x" + std::to_string(int(f.rect.height)) + " without";
  for (const auto& w : f.excludedWindows) text += " " + id(w);
  return text;
}

struct Tracking {
  explicit Tracking(const Scene& scene, bool audioOnly = false,
                    std::function<std::optional<DiagnosticLogState>()> testState = {}) {
    t.load(sceneJson(scene));
    t.launchProcess(101, "zoom.us", "us.zoom.xos");
    t.launchProcess(200, "notes");
    t.setDisplays({{{0, 0}, {1280, 800}}, {{1280, 0}, {1280, 800}}});
    t.publishWindows();
    ZoomScreenShareTracker::Services services;
    services.toolkit = t.toolkit;
    services.screens = t.sim.platform.screenCapture;
    services.captureLog = captureLog;
    services.startCapture = [this](ScreenShareFrame frame) { actions.push_back(describe(frame)); };
    services.endCapture = [this](bool emit) { actions.push_back(emit ? "end with screen off" : "end"); };
    services.reportShare = [this](bool on) { actions.push_back(on ? "share started" : "share stopped"); };
    services.testState = std::move(testState);
    tracker = std::make_unique<ZoomScreenShareTracker>(std::move(services), logs.logger("ZoomMeetingRecorder"), audioOnly);
  }
  void sync() {
    tracker->syncLocalScreenShare(t.app(101));
    tracker->applyScreenShareState();
  }
  std::vector<std::string> lines() { return logs.lines("ZoomMeetingRecorder"); }

  Toolkit t;
  CaptureScene logs;
  std::shared_ptr<CaptureLogObserver> captureLog = CaptureLogObserver::create(logs.environment(), nullptr, false);
  std::vector<std::string> actions;
  std::unique_ptr<ZoomScreenShareTracker> tracker;
};

const platform::ScreenColour kGreenish{152, 190, 70};

TEST(ZoomScreenShareTrackerTest, TheLocalShareCapturesWhatTheUserShares) {
  struct Case {
    const char* what;
    Scene scene;
    std::optional<platform::ScreenColour> display2;
    std::vector<std::string> actions;
    std::vector<std::string> lines;
    // What the capture log has seen.
    std::vector<CaptureLogEvent> captureLog = {};
  };
  const std::string found = "I Found 1 screen shared windows: [Notes]";
  const std::vector<Case> cases = {
      {"no share", {}, kGreenish, {"end with screen off", "share stopped"}, {}},
      {"shared window", {.statusBar = true, .sharedWindow = true}, kGreenish,
       {"window 22", "share started"},
       {found, "W Capturing entire display because no annotation found: 2", "I Local screenshare initiated"}},
      {"whole display", {.statusBar = true}, kGreenish, {"screen 2", "share started"},
       {"W Capturing entire display because no annotation found: 2", "I Local screenshare initiated"}},
      // The green pixel alone is no evidence: the status bar is on the other display.
      {"pixel without status bar", {.statusBar = true, .statusBarX = 100}, kGreenish,
       {"end with screen off", "share started"},
       {"E FAILED to detect screenshared display! [253.61979418018618, 1.7320508075688772 (no share status bar)]",
        "I Local screenshare initiated"}},
      {"no border", {.statusBar = true}, platform::ScreenColour{10, 10, 10},
       {"end with screen off", "share started"},
       {"E FAILED to detect screenshared display! [253.61979418018618 (no share status bar), 237.40892990787015]",
        "I Local screenshare initiated"}},
      {"annotation", {.statusBar = true, .annotation = true}, kGreenish,
       {"frame 100,100 640x40 without 11 12", "share started"}, {"I Local screenshare initiated"}},
      {"capture log", {.statusBar = true}, kGreenish, {"window id 42", "share started"},
       {"I OS-log fallback: capturing windowId=42 (Zoom pid=101)",
        "W Capturing entire display because no annotation found: 2", "I Local screenshare initiated"},
       {{CaptureLogEvent::ReplaydWindowInit{"0x1", "0x2a"}}, {CaptureLogEvent::AppKitBegin{200, "2a", "NSWindow"}}}},
  };
  for (const auto& c : cases) {
    Tracking tracking(c.scene);
    if (c.display2) tracking.t.sim.desktop->screens().setDisplayOriginColour(2, *c.display2);
    for (const auto& event : c.captureLog) tracking.captureLog->ingest(event);
    tracking.sync();
    EXPECT_EQ(tracking.actions, c.actions) << c.what;
    EXPECT_EQ(tracking.lines(), c.lines) << c.what;
  }
}

TEST(ZoomScreenShareTrackerTest, ARemoteShareWithItsOwnWindowIsCapturedUntilItEnds) {
  Tracking tracking({});
  auto main = tracking.t.element(101, "main");
  tracking.tracker->updateRemoteShare(true, main);
  EXPECT_EQ(tracking.tracker->currentScreenShareInitiationMode(), ScreenShareInitiationMode::remoteMultiWindow);
  tracking.sync();
  tracking.tracker->updateRemoteShare(true, nullptr);
  tracking.sync();
  tracking.tracker->updateRemoteShare(false, nullptr);
  tracking.sync();
  EXPECT_EQ(tracking.actions, (std::vector<std::string>{"window 11", "share started", "end with screen off",
                                                        "share started", "end with screen off", "share stopped"}));
  EXPECT_EQ(tracking.lines(), (std::vector<std::string>{"I Remote screenshare initiated (multi-window)",
                                                        "I Remote screenshare initiated (standard)"}));
}

TEST(ZoomScreenShareTrackerTest, AnAudioOnlyRecordingTracksNoShare) {
  Tracking tracking({.statusBar = true}, true);
  tracking.tracker->updateRemoteShare(true, nullptr);
  tracking.sync();
  EXPECT_TRUE(tracking.actions.empty());
}

TEST(ZoomScreenShareTrackerTest, TestModeFollowsTheHarnessState) {
  std::optional<DiagnosticLogState> state;
  Tracking tracking({.statusBar = true}, false, [&] { return state; });
  tracking.sync();
  state = DiagnosticLogState{.screenShareActive = true};
  tracking.sync();
  state = DiagnosticLogState{.screenShareActive = false, .remoteScreenShareActive = true};
  tracking.sync();
  state = DiagnosticLogState{};
  tracking.sync();
  tracking.sync();
  const std::string test = "frame 0,0 1280x720 without";
  EXPECT_EQ(tracking.actions,
            (std::vector<std::string>{"end with screen off", "share stopped", test, "share started", test,
                                      "share started", "end with screen off", "share stopped", "end with screen off",
                                      "share stopped"}));
  EXPECT_EQ(tracking.lines(), (std::vector<std::string>{"I Local screenshare initiated",
                                                        "I Remote screenshare initiated (standard)"}));
}

TEST(ZoomScreenShareTrackerTest, TestModeReadsThePrivateDirectoryOnlyUnderTheDevelopmentSwitch) {
  qmtest::TempDir dir;
  std::filesystem::create_directories(dir.path() / "ui-emulator");
  std::ofstream(dir.path() / "ui-emulator" / "diagnostic.log") << R"({"screen_share_active": true})";
  using Env = std::map<std::string, std::string, std::less<>>;
  const std::vector<std::pair<Env, bool>> cases = {
      {{{"TEST_MODE", "1"}, {"PLENUM_DESKTOP_SDK_DEV", ""}}, true},
      {{{"TEST_MODE", "1"}}, false},
      {{{"PLENUM_DESKTOP_SDK_DEV", "1"}}, false},
  };
  for (const auto& [env, testMode] : cases) {
    auto state = developmentTestState(base::fixedEnvironment(env), dir.path());
    ASSERT_EQ(static_cast<bool>(state), testMode) << env.size();
    if (state) {
      EXPECT_EQ(state()->screenShareActive, true);
    }
  }
}

// A browser window with Chromium's tab-sharing bar as it shows on Linux (an
// infobar of the browser view): on the shared tab the bar only states the
// share; on the others it also offers "Share this tab instead".
std::string browserWindow(const std::string& id, int windowId, const std::string& title, bool sharedTab,
                          const std::string& statement, const std::string& content = "") {
  const std::string status =
      sharedTab ? R"({"id": ")" + id + R"(-status", "role": "AXGroup", "attributes": {"AXDOMClassList":
                     ["TabSharingStatusMessageView"], "AXTitle": ")" + statement + R"("}})"
                : R"({"id": ")" + id + R"(-status", "role": "AXGroup", "attributes": {"AXDOMClassList":
                     ["TabSharingStatusMessageView"]}, "children": [
                     {"id": ")" + id + R"(-text", "role": "AXStaticText", "attributes": {"AXTitle": ")" + statement + R"("}},
                     {"id": ")" + id + R"(-instead", "role": "AXButton", "attributes": {"AXTitle": "Share this tab instead"}}]})";
  return R"({"id": ")" + id + R"(", "role": "AXWindow", "windowId": )" + std::to_string(windowId) +
         R"(, "attributes": {"AXTitle": ")" + title + R"("}, "children": [
      {"id": ")" + id + R"(-nonclient", "role": "AXGroup", "attributes": {"AXDOMClassList": ["NonClientView"]}, "children": [
        {"id": ")" + id + R"(-view", "role": "AXGroup", "attributes": {"AXDOMClassList": ["BrowserView"]}, "children": [
          {"id": ")" + id + R"(-infobar", "role": "AXWindow",
           "attributes": {"AXDOMClassList": ["InfoBarView"], "AXSubrole": "AXSystemDialog"}, "children": [)" +
         status + "]}" + content + "]}]}]}";
}

TEST(ZoomScreenShareTrackerTest, ABrowserTabShareCapturesTheSharedTabOrNothing) {
  Tracking tracking({.statusBar = true, .sharedWindow = true});
  const std::string content = R"(,
      {"id": "web", "role": "AXWebArea", "attributes": {"AXPosition": {"x": 0, "y": 80}, "AXSize": {"width": 900, "height": 600}}},
      {"id": "ctx", "role": "AXWebArea", "attributes": {"AXDOMClassList": ["zoom-context"],
          "AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 1000, "height": 700}}})";
  tracking.t.load(R"({"applications": [{"pid": 300, "name": "chrome"}],
    "accessibility": {"applications": [{"pid": 300, "attributes": {"AXTitle": "chrome"}, "children": [)" +
                  browserWindow("w1", 31, "Other tab", false, "Sharing Slides to app.zoom.us") + "," +
                  browserWindow("w2", 32, "Slides", true, "Sharing this tab to app.zoom.us", content) + "]}]}}");
  tracking.t.launchProcess(300, "chrome");
  tracking.tracker = nullptr;
  // No capture log on this desktop: the bar alone is the evidence.
  ZoomScreenShareTracker::Services services;
  services.toolkit = tracking.t.toolkit;
  services.screens = tracking.t.sim.platform.screenCapture;
  services.browserPid = [] { return 300; };
  services.startCapture = [&](ScreenShareFrame frame) {
    auto* cropped = std::get_if<ScreenShareFrame::CroppedWindow>(&frame.target);
    ASSERT_NE(cropped, nullptr);
    EXPECT_EQ(cropped->rect, (platform::ScreenRect{0, 80, 900, 600}));
    tracking.actions.push_back(describe(frame));
  };
  services.endCapture = [&](bool) { tracking.actions.push_back("end"); };
  ZoomScreenShareTracker tracker(services, tracking.logs.logger("ZoomMeetingRecorder"), false);
  tracker.syncLocalScreenShare(tracking.t.app(101));
  EXPECT_TRUE(tracker.browserTabShareSeen());
  // The shared tab's window goes: the share is on but not on screen.
  tracking.t.sim.desktop->accessibility().remove(300, "w2");
  tracker.syncLocalScreenShare(tracking.t.app(101));
  EXPECT_TRUE(tracker.browserTabShareSeen());
  EXPECT_EQ(tracking.actions, (std::vector<std::string>{"cropped 32", "end"}));
  EXPECT_EQ(tracking.lines(),
            (std::vector<std::string>{"I Detected Zoom browser tab-share (shared tab visible) in Chrome window Slides",
                                      "I Local screenshare initiated",
                                      "I Zoom browser tab-share active but shared tab not visible; tearing down capture"}));
}

TEST(ZoomScreenShareTrackerTest, ABarSharingToAnotherSiteIsNoShareToTheClient) {
  Tracking tracking({.statusBar = true});
  tracking.t.load(R"({"applications": [{"pid": 300, "name": "chrome"}],
    "accessibility": {"applications": [{"pid": 300, "attributes": {"AXTitle": "chrome"}, "children": [)" +
                  browserWindow("w1", 31, "Elsewhere", true, "Sharing this tab to example.org") + "]}]}}");
  tracking.t.launchProcess(300, "chrome");
  ZoomScreenShareTracker::Services services;
  services.toolkit = tracking.t.toolkit;
  services.screens = tracking.t.sim.platform.screenCapture;
  services.browserPid = [] { return 300; };
  ZoomScreenShareTracker tracker(services, tracking.logs.logger("ZoomMeetingRecorder"), false);
  EXPECT_FALSE(tracker.chromeTabShareState().active);
  EXPECT_FALSE(tracker.browserTabShareSeen());
}

}  // namespace
}  // namespace plenum::test
