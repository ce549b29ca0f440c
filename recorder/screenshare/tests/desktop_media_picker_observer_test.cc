// The screen-share picker observer over a simulated browser: attaching to
// a picker dialog, selections per pane restored on pane switches, window
// rows matched to the window list (and the ways a match gives up), a closed
// dialog keeping the last selection, a new dialog and stop() forgetting it.
#include "plenum/screenshare/desktop_media_picker_observer.h"

#include <gtest/gtest.h>

#include "capture_test_support.h"
#include "platform/sim/ax_trees.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/sleeper.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
using Kind = DesktopMediaPickerObserver::SourceKind;

constexpr char kPickerObserver[] = "DesktopMediaPickerObserver";
constexpr int kBrowser = 400;

// The observer never pauses.
class NoSleeper final : public Sleeper {
 public:
  explicit NoSleeper(const base::Clock& clock) : clock_(clock) {}
  void pause(base::Duration) override {}
  const base::Clock& clock() const override { return clock_; }

 private:
  const base::Clock& clock_;
};

// A tab of the picker; `selected` is the pane shown.
std::string tab(const std::string& id, bool selected) {
  return R"({"id": ")" + id + R"(", "role": "AXRadioButton", "attributes": {"AXDOMClassList": ["TabbedPaneTab"],
             "AXSelected": )" + (selected ? "true" : "false") + "}}";
}
std::string row(const std::string& id, const std::string& description) {
  return R"({"id": ")" + id + R"(", "role": "AXButton", "attributes": {"AXDOMClassList": ["DesktopMediaSourceView"],
             "AXDescription": ")" + description + R"("}})";
}

// The browser: a picker window whose dialog shows the window pane with
// three rows and a screen row; a second picker window that is itself the
// dialog; a dialog with two tabs only.
const std::string kScene = R"({"applications": [{"pid": 400, "name": "Chromium"}],
  "accessibility": {"applications": [{"pid": 400, "children": [
    {"id": "picker", "role": "AXWindow", "windowId": 77, "attributes": {"AXTitle": "Share"}, "children": [
      {"id": "dialog", "role": "AXGroup", "attributes": {"AXDOMClassList": ["DesktopMediaPickerDialogView"]},
       "children": [)" + tab("tabs", false) + "," + tab("windows", true) + "," + tab("screens", false) + R"(,
         {"id": "windowRows", "role": "AXList", "children": [)" +
                           row("row0", "Meeting \xF0\x9F\x94\x8A") + "," + row("row1", "notes.txt") + "," +
                           row("row2", "Terminal") + R"(]},
         {"id": "screenRows", "role": "AXList", "children": [)" + row("screen0", "Entire screen") + R"(]},
         {"id": "other", "role": "AXButton", "attributes": {"AXDescription": "Cancel"}}]}]},
    {"id": "picker2", "role": "AXWindow", "windowId": 79,
     "attributes": {"AXTitle": "Share", "AXDOMClassList": ["View", "DesktopMediaPickerDialogView"]},
     "children": [)" + tab("tabs2", true) + "," + tab("windows2", false) + "," + tab("screens2", false) + R"(]},
    {"id": "twoTabs", "role": "AXWindow", "windowId": 80, "children": [
      {"id": "dialog3", "role": "AXGroup", "attributes": {"AXDOMClassList": ["DesktopMediaPickerDialogView"]},
       "children": [)" + tab("a", true) + "," + tab("b", false) + R"(]}]}
  ]}]}})";

class DesktopMediaPickerObserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scene.desktop().apply(kScene).ok());
    screens({});
    AxToolkitServices services;
    services.accessibility = scene.sim.platform.accessibility;
    services.screens = scene.sim.platform.screenCapture;
    services.processes = scene.sim.platform.processes;
    services.log = scene.logContext;
    services.sleeper = std::make_shared<NoSleeper>(scene.scheduler);
    services.counterQueue = scene.scheduler.makeQueue("counter");
    services.printLine = [](std::string_view) {};
    toolkit = AxToolkit::create(std::move(services), {.reports = {.report = false, .attribution = false}});
    observer = std::make_unique<DesktopMediaPickerObserver>(toolkit, environment, kBrowser);
  }
  void TearDown() override {
    observer.reset();
    toolkit->shutdown();
  }

  // The window list front to back: the picker, the three windows its rows
  // show, and `extra`.
  void screens(std::vector<platform::ShareableWindow> extra) {
    platform::ShareableContent content;
    content.displays = {{1, {0, 0, 1920, 1080}}};
    content.windows = {{77, kBrowser, "Chromium", "", "Share", {100, 100, 600, 400}, true},
                       {11, 500, "zoom", "", "Meeting", {0, 0, 1280, 800}, true},
                       {12, 600, "Editor", "", "notes.txt", {50, 50, 800, 600}, true},
                       {13, 700, "Terminal", "", "", {60, 60, 700, 500}, true},
                       {14, 600, "Editor", "", "", {0, 0, 30, 200}, true},     // too narrow
                       {15, 600, "Editor", "", "draft", {0, 0, 300, 200}, false}};  // not shown
    content.windows.insert(content.windows.end(), extra.begin(), extra.end());
    scene.desktop().screens().setContent(content);
  }
  platform::sim::AXTrees& trees() { return scene.desktop().accessibility(); }
  void notify(const std::string& id, const std::string& notification) {
    ASSERT_TRUE(trees().post(kBrowser, id, notification));
    scene.scheduler.runUntilIdle();
  }
  void focus(const std::string& id) {
    ASSERT_TRUE(trees().setFocus(kBrowser, id));
    scene.scheduler.runUntilIdle();
  }
  void showPane(const std::string& from, const std::string& to) {
    trees().setAttribute(kBrowser, from, "AXSelected", false);
    trees().setAttribute(kBrowser, to, "AXSelected", true);
    scene.scheduler.advance(20ms);
  }
  bool logged(const std::string& line) { return scene.logged(kPickerObserver, "I " + line); }
  std::size_t count(const std::string& line) { return scene.count(kPickerObserver, "I " + line); }
  std::optional<DesktopMediaPickerObserver::Selection> selection() { return observer->latestSelection(); }

  test::CaptureScene scene;
  CaptureEnvironment environment = scene.environment();
  std::shared_ptr<AxToolkit> toolkit;
  std::unique_ptr<DesktopMediaPickerObserver> observer;
};

TEST_F(DesktopMediaPickerObserverTest, RemembersTheSourceFocusedInEachPaneAndTheWindowBehindAWindowRow) {
  ASSERT_TRUE(observer->start());
  EXPECT_TRUE(logged("Started desktop media picker AXObserver for pid=400"));
  focus("other");  // no dialog attached yet, and no source row: nothing
  EXPECT_FALSE(selection());

  notify("picker", "AXWindowCreated");
  EXPECT_TRUE(logged("Found desktop media picker dialog for pid=400"));
  EXPECT_TRUE(logged("picker window id=77"));
  EXPECT_TRUE(logged("Observing Chromium desktop media picker dialog for pid=400"));

  // Rows are the shown windows front to back, the picker's own left out.
  focus("row1");
  auto selected = selection();
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->kind, Kind::window);
  EXPECT_EQ(selected->windowId, 12u);
  EXPECT_EQ(selected->windowPid, 600);
  EXPECT_EQ(selected->windowOwner, "Editor");
  EXPECT_TRUE(logged("Selected picker source: DesktopMediaPickerObserver.Selection(kind=window, desc=notes.txt, "
                     "windowId=12, windowPid=600, windowOwner=Editor)"));
  // A speaker symbol and spaces do not stop a match; an unnamed window of
  // an owner with one window goes by the owner's name.
  focus("row0");
  EXPECT_EQ(selection()->windowId, 11u);
  focus("row2");
  EXPECT_EQ(selection()->windowId, 13u);
  focus("other");  // not a source row
  EXPECT_EQ(selection()->windowId, 13u);

  // Another pane: nothing chosen there yet; a screen row carries no window.
  showPane("windows", "screens");
  EXPECT_TRUE(logged("Picker pane changed: window -> screen; restoring selection=nil"));
  EXPECT_FALSE(selection());
  focus("screen0");
  EXPECT_EQ(selection()->kind, Kind::screen);
  EXPECT_EQ(selection()->desc, "Entire screen");
  EXPECT_FALSE(selection()->windowId);
  // Back: the window pane's last source again.
  showPane("screens", "windows");
  EXPECT_EQ(selection()->windowId, 13u);
  EXPECT_EQ(count("Picker pane changed: screen -> window; restoring selection="
                  "DesktopMediaPickerObserver.Selection(kind=window, desc=Terminal, windowId=13, windowPid=700, "
                  "windowOwner=Terminal)"),
            1u);
  const auto lines = scene.lines(kPickerObserver).size();
  scene.scheduler.advance(1s);  // polled, unchanged: no line
  EXPECT_EQ(scene.lines(kPickerObserver).size(), lines);
}

TEST_F(DesktopMediaPickerObserverTest, AWindowMatchGivesUpOnAnyDoubtAndKeepsTheSelection) {
  struct Case {
    std::vector<platform::ShareableWindow> extra;
    std::string row;
    std::optional<std::uint32_t> windowId;
    std::string line;
  };
  const Case cases[] = {
      // A fourth qualifying window: the counts differ.
      {{{16, 800, "Mail", "", "Inbox", {0, 0, 400, 400}, true}}, "row1", std::nullopt,
       "Window source match skipped: picker count=3, window count=4"},
      // An unnamed second window of the editor is dropped...
      {{{16, 600, "Editor", "", "", {0, 0, 400, 400}, true}}, "row1", 12u, ""},
      // ...unless it covers a display exactly.
      {{{16, 600, "Editor", "", "", {0, 0, 1920, 1080}, true}}, "row1", std::nullopt,
       "Window source match skipped: picker count=3, window count=4"},
  };
  ASSERT_TRUE(observer->start());
  notify("picker", "AXWindowCreated");
  for (const auto& c : cases) {
    screens(c.extra);
    focus("row0");  // a focus change each time
    focus(c.row);
    EXPECT_EQ(selection()->windowId, c.windowId) << c.line;
    EXPECT_EQ(selection()->desc, "notes.txt");
    EXPECT_TRUE(c.line.empty() || logged(c.line)) << c.line;
  }
  // The row's text differs from the window's title.
  screens({});
  trees().setAttribute(kBrowser, "row1", "AXDescription", "notes.txt - Editor");
  focus("row0");
  focus("row1");
  EXPECT_FALSE(selection()->windowId);
  EXPECT_TRUE(logged("Window source match skipped: picker desc=notes.txt - Editor, window title=notes.txt, index=1"));
}

TEST_F(DesktopMediaPickerObserverTest, DialogsComeAndGoWhileTheBrowserIsWatched) {
  ASSERT_TRUE(observer->start());
  const auto registrations = trees().registrationCount();
  // Two tabs only: not a picker to attach to.
  notify("twoTabs", "AXWindowCreated");
  EXPECT_TRUE(logged("Found desktop media picker dialog for pid=400"));
  EXPECT_FALSE(logged("Observing Chromium desktop media picker dialog for pid=400"));

  notify("picker", "AXFocusedWindowChanged");
  focus("row1");
  ASSERT_TRUE(selection());
  // The same dialog again: found, not attached twice; the selection stays.
  notify("picker", "AXFocusedWindowChanged");
  EXPECT_EQ(count("Found desktop media picker dialog for pid=400"), 3u);
  EXPECT_EQ(count("Observing Chromium desktop media picker dialog for pid=400"), 1u);
  EXPECT_EQ(selection()->windowId, 12u);

  // The dialog closes: the last selection stays, the pane poll stops.
  ASSERT_TRUE(trees().remove(kBrowser, "dialog"));
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(trees().registrationCount(), registrations);
  EXPECT_EQ(selection()->windowId, 12u);
  const auto lines = scene.lines(kPickerObserver).size();
  scene.scheduler.advance(1s);
  EXPECT_EQ(scene.lines(kPickerObserver).size(), lines);

  // A new dialog forgets it; its own window is the dialog when it says so.
  notify("picker2", "AXWindowCreated");
  EXPECT_TRUE(logged("picker window id=79"));
  EXPECT_FALSE(selection());
  showPane("tabs2", "screens2");
  EXPECT_TRUE(logged("Picker pane changed: tab -> screen; restoring selection=nil"));

  observer->stop();
  EXPECT_TRUE(logged("Stopped desktop media picker AXObserver for pid=400"));
  EXPECT_FALSE(selection());
  EXPECT_EQ(trees().registrationCount(), 0u);

  // Work still queued when the observer goes finds nothing to act on.
  ASSERT_TRUE(observer->start());
  ASSERT_TRUE(trees().post(kBrowser, "picker", "AXWindowCreated"));
  observer.reset();
  scene.scheduler.runUntilIdle();
  EXPECT_EQ(trees().registrationCount(), 0u);
  EXPECT_EQ(count("Observing Chromium desktop media picker dialog for pid=400"), 2u);  // the two pickers above
}

TEST(DesktopMediaPickerSourceKind, ReadsBackItsOwnNamesOnly) {
  for (auto kind : {Kind::window, Kind::screen, Kind::tab, Kind::unknown}) {
    EXPECT_EQ(sourceKindFromString(toString(kind)), kind);
  }
  EXPECT_EQ(sourceKindFromString("Window"), std::nullopt);
}

TEST_F(DesktopMediaPickerObserverTest, ARowFocusedBeforeThePickerWasAnnouncedFindsItAndItsTextMayBeItsName) {
  ASSERT_TRUE(observer->start());
  // The desktop told of no window: the focus landing on a row finds the
  // picker around it. The row's text is its name where it has no
  // description (as AT-SPI gives a picker row).
  trees().setAttribute(kBrowser, "row1", "AXDescription", "");
  trees().setAttribute(kBrowser, "row1", "AXTitle", "notes.txt");
  focus("row1");
  EXPECT_TRUE(logged("Observing Chromium desktop media picker dialog for pid=400"));
  auto selected = selection();
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->kind, Kind::window);
  EXPECT_EQ(selected->desc, "notes.txt");
  EXPECT_EQ(selected->windowId, 12u);
}

}  // namespace
}  // namespace plenum
