// The focused-text context on the simulated desktop: which elements count as
// text inputs, the text, selection and caret marker, the copy fallback, the
// screen context and its bounds, and what reaches the log file.

#include "quill/core/context_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/manual_scheduler.h"
#include "platform/sim/ax_trees.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/keyboard.h"
#include "platform/sim/sim_platform.h"
#include "quill/support/console.h"
#include "quill/core/cursor_marker.h"
#include "quill/core/logger.h"
#include "quill/core/screen_text_collector.h"
#include "testing/temp_dir.h"

namespace quill {
namespace {

using namespace std::chrono_literals;

class ContextServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop.setPermission("accessibility", "authorized");
    desktop.launch({101, "org.example.Editor", "Editor"});
    desktop.bringToFront(101);
  }

  // One application (pid 101) whose window holds `elements` (JSON list);
  // `focused` is the id with the focus.
  void scene(const std::string& elements, const std::string& focused) {
    const std::string json = R"({"accessibility": {"applications": [{"pid": 101, "focused": ")" + focused +
                             R"(", "children": [{"id": "window", "role": "AXWindow", "attributes": {"AXTitle": "Inbox"},
                             "children": )" + elements + "}]}]}}";
    auto applied = desktop.apply(json);
    ASSERT_TRUE(applied.ok()) << applied.error().message;
  }

  TextContext textWithCursorMarker() {
    std::optional<TextContext> context;
    service.textWithCursorMarker([&](TextContext read) { context = std::move(read); });
    scheduler.advance(1s);
    EXPECT_TRUE(context);
    return context.value_or(TextContext{});
  }

  std::string logFile() {
    scheduler.runUntilIdle();
    std::ifstream file(logger.logFileURL());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  base::ManualScheduler scheduler;
  platform::sim::SimPlatform sim = platform::sim::create();
  platform::sim::Desktop& desktop = *sim.desktop;
  qmtest::TempDir dir;
  std::ostringstream out;
  Console console{nullptr, out};
  Logger logger{dir.path(), scheduler, scheduler.makeQueue("com.sayline.logger"), console};
  int settingsOpened = 0;
  ContextService service{{.accessibility = sim.platform.accessibility,
                          .workspace = sim.platform.workspace,
                          .pasteboard = sim.platform.pasteboard,
                          .keyboard = sim.platform.keyboard,
                          .alerts = sim.platform.alerts,
                          .logger = &logger,
                          .console = &console,
                          .mainQueue = &scheduler,
                          .workQueue = scheduler.makeQueue("AppState.dictation"),
                          .openAccessibilitySettings = [this] { ++settingsOpened; }}};
};

TEST_F(ContextServiceTest, WhichFocusedElementsAreTextInputs) {
  struct Case {
    const char* name;
    std::string elements;
    bool textInput;
  };
  const std::vector<Case> cases{
      {"text field", R"([{"id": "f", "role": "AXTextField"}])", true},
      {"no role", R"([{"id": "f", "role": "", "attributes": {"AXRole": null}}])", false},
      {"button", R"([{"id": "f", "role": "AXButton"}])", false},
      {"web area with both editable ancestors",
       R"([{"id": "f", "role": "AXWebArea", "attributes": {"AXHighestEditableAncestor": null, "AXEditableAncestor": null}}])",
       true},
      {"web area with one editable ancestor",
       R"([{"id": "f", "role": "AXWebArea", "attributes": {"AXEditableAncestor": null}}])", false},
      {"compose web area with an empty value",
       R"([{"id": "f", "role": "AXWebArea", "attributes": {"AXTextInputMarkedRange": null,
           "AXTextInputMarkedTextMarkerRange": null, "AXVisibleCharacterRange": null, "AXValue": ""}}])",
       true},
      {"scroll area beside a text area in a split group",
       R"([{"id": "split", "role": "AXSplitGroup", "children": [
           {"id": "f", "role": "AXScrollArea"}, {"id": "notes", "role": "AXTextArea"}]}])",
       true},
      {"scroll area beside an element whose role says text in lower case only",
       R"([{"id": "split", "role": "AXSplitGroup", "children": [
           {"id": "f", "role": "AXScrollArea"}, {"id": "other", "role": "AXtextish"}]}])",
       false},
      {"scroll area in a document window",
       R"([{"id": "group", "role": "AXGroup", "children": [{"id": "f", "role": "AXScrollArea"}]}])", false},
      {"scroll area whose contents have a value",
       R"([{"id": "f", "role": "AXScrollArea", "attributes": {"AXContents": [{"element": "c"}]},
           "children": [{"id": "c", "role": "AXGroup", "attributes": {"AXValue": "x"}}]}])",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scene(c.elements, "f");
    EXPECT_EQ(service.hasFocusedTextInput(), c.textInput);
  }
  // A scroll area counts when the window of its parent is a document window.
  auto applied = desktop.apply(R"({"accessibility": {"applications": [{"pid": 101, "focused": "f", "children": [
      {"id": "window", "role": "AXWindow", "attributes": {"AXDocument": "file:///letter.txt"}, "children": [
        {"id": "group", "role": "AXGroup", "children": [{"id": "f", "role": "AXScrollArea"}]}]}]}]}})");
  ASSERT_TRUE(applied.ok());
  EXPECT_TRUE(service.hasFocusedTextInput());
}

TEST_F(ContextServiceTest, TextSelectionAndCaretMarker) {
  scene(R"([{"id": "f", "role": "AXTextArea", "text": {"value": "hello world", "selection": {"location": 6, "length": 5}}},
            {"id": "plain", "role": "AXTextField", "attributes": {"AXValue": "hello", "AXSelectedTextRange": {"location": 2, "length": 0}}}])",
        "f");
  const TextContext selected = textWithCursorMarker();
  EXPECT_TRUE(selected.hasTextFocus);
  EXPECT_EQ(selected.text, "hello [_CURSOR_]");
  EXPECT_EQ(selected.selectedText, "world");
  EXPECT_FALSE(selected.supportsRichText);

  // A field without a selection of its own: the copy command takes nothing,
  // and the marker goes at the caret.
  desktop.accessibility().setFocus(101, "plain");
  const TextContext caret = textWithCursorMarker();
  EXPECT_EQ(caret.text, "he[_CURSOR_]llo");
  EXPECT_EQ(caret.selectedText, std::nullopt);
}

TEST_F(ContextServiceTest, CursorMarkerPlacement) {
  struct Case {
    std::string text;
    std::optional<std::string> selection;
    std::int64_t location;
    std::string marked;
  };
  const std::vector<Case> cases{
      {"hello world", "world", 0, "hello [_CURSOR_]"},
      {"hello", "xyz", 2, "he[_CURSOR_]llo"},
      {"hello", std::nullopt, 99, "hello[_CURSOR_]"},
      {"hello", std::nullopt, 0, "[_CURSOR_]hello"},
      {"hello", "", 1, "h[_CURSOR_]ello"},
      {"hello", std::nullopt, -4, "[_CURSOR_]hello"},
      {"e\u0301te\u0301", std::nullopt, 1, "e\u0301[_CURSOR_]te\u0301"},  // user-perceived characters
      {"\U0001F44B\U0001F3FDhi", std::nullopt, 1, "\U0001F44B\U0001F3FD[_CURSOR_]hi"},
  };
  for (const auto& c : cases) EXPECT_EQ(insertCursorMarker(c.text, c.selection, c.location), c.marked) << c.text;
}

TEST_F(ContextServiceTest, CopyFallbackTakesOnlyWhatTheCopyPutThereAndRestoresEveryFormat) {
  const platform::PasteboardContents previous{
      {{std::string(platform::kPlainTextType), "abc"}, {"text/html", "<i>abc</i>"}}};
  // Nothing selected: the old clipboard text is not taken as the selection.
  scene(R"([{"id": "f", "role": "AXTextField", "attributes": {"AXValue": "hello"}}])", "f");
  desktop.clipboard().setContents(previous);
  EXPECT_EQ(textWithCursorMarker().selectedText, std::nullopt);
  EXPECT_EQ(desktop.clipboard().contents(), previous);

  // The application copies its selection: taken, and the clipboard comes back whole.
  scene(R"([{"id": "f", "role": "AXTextField", "attributes": {"AXValue": "hello"}, "copyText": "ell"}])", "f");
  const TextContext context = textWithCursorMarker();
  EXPECT_EQ(context.selectedText, "ell");
  EXPECT_EQ(context.text, "h[_CURSOR_]o");
  EXPECT_EQ(desktop.clipboard().contents(), previous);
  EXPECT_EQ(desktop.keyboard().postedChords(),
            (std::vector<platform::KeyCombination>{platform::chord::copy, platform::chord::copy}));

  // An element that reports an empty selection is not copied from.
  scene(R"([{"id": "f", "role": "AXTextField", "text": {"value": "hi", "selection": {"location": 1, "length": 0}}}])",
        "f");
  EXPECT_EQ(textWithCursorMarker().selectedText, "");
  EXPECT_EQ(desktop.keyboard().postedChords().size(), 2u);
}

TEST_F(ContextServiceTest, APasswordFieldIsAnInputButNeverRead) {
  scene(R"([{"id": "f", "role": "AXTextField", "attributes": {"AXSubrole": "AXSecureTextField"},
             "text": {"value": "hunter2"}, "copyText": "hunter2"},
            {"id": "label", "role": "AXStaticText", "attributes": {"AXValue": "Password"}}])",
        "f");
  const TextContext context = textWithCursorMarker();
  EXPECT_TRUE(context.hasTextFocus);
  EXPECT_EQ(context.text, std::nullopt);
  EXPECT_EQ(context.selectedText, std::nullopt);
  EXPECT_TRUE(desktop.keyboard().postedChords().empty());
  EXPECT_EQ(service.screenContextText(), "Inbox Password");
  EXPECT_EQ(logFile().find("hunter2"), std::string::npos);
}

TEST_F(ContextServiceTest, ScreenContextOfTheFocusedFieldsWindow) {
  scene(R"([{"id": "f", "role": "AXTextArea", "text": {"value": "Hi"}}])", "f");
  EXPECT_EQ(service.screenContextText(), "Inbox Hi");
  EXPECT_NE(logFile().find("[INFO] 📺 Screen context captured (8 chars): Inbox Hi\n"), std::string::npos);

  // Custom content counts; an element without a window above it has none.
  scene(R"([{"id": "f", "role": "AXTextArea", "attributes": {"AXCustomContent": [{"label": "From", "value": "Ada"}]}}])",
        "f");
  EXPECT_EQ(service.screenContextText(), "Inbox Ada");
  ASSERT_TRUE(desktop.apply(R"({"accessibility": {"applications": [{"pid": 101, "focused": "f", "children": [
      {"id": "f", "role": "AXTextArea", "text": {"value": "x"}}]}]}})").ok());
  EXPECT_EQ(service.screenContextText(), std::nullopt);
}

TEST_F(ContextServiceTest, TheScreenWalkIsBoundedInDepthSizeAndCycles) {
  // 100 nested groups, each with a text.
  std::string nested = R"({"id": "f", "role": "AXTextArea", "text": {"value": "end"}})";
  for (int i = 99; i >= 0; --i) {
    nested = R"({"id": "g)" + std::to_string(i) + R"(", "role": "AXGroup", "attributes": {"AXTitle": "t)" +
             std::to_string(i) + R"("}, "children": [)" + nested + "]}";
  }
  scene("[" + nested + "]", "f");
  const platform::AXElement window = desktop.accessibility().element(101, "window");
  const std::string shallow = collectAccessibilityText(window, {.maxDepth = 3});
  EXPECT_EQ(shallow, "Inbox t0 t1");
  EXPECT_EQ(collectAccessibilityText(window, {.maxElements = 5}), "Inbox t0 t1 t2 t3");
  EXPECT_EQ(collectAccessibilityText(window, {.maxBytes = 12}), "Inbox t0 t1");

  // A tree in which an element lists an ancestor as its child ends.
  scene(R"([{"id": "a", "role": "AXGroup", "attributes": {"AXTitle": "A", "AXChildren": [{"element": "b"}]},
             "children": [{"id": "b", "role": "AXGroup", "attributes": {"AXTitle": "B",
               "AXChildren": [{"element": "a"}, {"element": "f"}]},
               "children": [{"id": "f", "role": "AXTextArea", "text": {"value": "C"}}]}]}])",
        "f");
  EXPECT_EQ(service.screenContextText(), "Inbox A B C");
}

TEST_F(ContextServiceTest, EveryStepGoesToTheLogFile) {
  scene(R"([{"id": "f", "role": "AXTextField", "attributes": {"AXRTFForRange": null}, "text": {"value": "hello"}}])",
        "f");
  textWithCursorMarker();
  const std::string log = logFile();
  const std::vector<std::string> lines{
      "[INFO] \n\n",
      "[INFO] Getting current text context\n",
      "[INFO] Active Application: Editor (Bundle ID: org.example.Editor)\n",
      "[INFO] Active Window: Inbox\n",
      "[INFO] Focused element role: AXTextField\n",
      "[INFO] Checking if element is text input. Role: AXTextField\n",
      "[SUCCESS] Element matched standard text input role: AXTextField\n",
      "[INFO] Text value present: true\n",
      "[INFO] Selected text present: true\n",
      "[INFO] Rich text support: true\n",
      "[SUCCESS] Successfully created text context\n",
  };
  std::size_t at = 0;
  for (const auto& line : lines) {
    const auto found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found + line.size();
  }
}

TEST_F(ContextServiceTest, WithoutAccessibilityNothingIsReadAndTheAlertOffersTheSettings) {
  desktop.setPermission("accessibility", "denied");
  scene(R"([{"id": "f", "role": "AXTextField", "text": {"value": "hello"}}])", "f");
  EXPECT_EQ(textWithCursorMarker(), TextContext{});
  EXPECT_FALSE(service.isAuthorized());
  EXPECT_FALSE(service.hasFocusedTextInput());
  EXPECT_EQ(service.screenContextText(), std::nullopt);
  scheduler.runUntilIdle();
  ASSERT_EQ(desktop.alertsShown().size(), 1u);
  EXPECT_EQ(desktop.alertsShown()[0].request.title, "Accessibility Access Required");
  EXPECT_EQ(desktop.alertsShown()[0].request.buttons.front(), "Turn On Accessibility");
  EXPECT_EQ(settingsOpened, 1);
  EXPECT_NE(logFile().find("[ERROR] Not authorized for accessibility access\n"), std::string::npos);

  // A disabled interface reads as an empty context, with the alert.
  desktop.setPermission("accessibility", "authorized");
  ASSERT_TRUE(desktop.apply(R"({"accessibility": {"systemWide": {"errors": {"AXFocusedUIElement": "apiDisabled"}}}})").ok());
  EXPECT_EQ(textWithCursorMarker(), TextContext{});
  scheduler.runUntilIdle();
  EXPECT_EQ(desktop.alertsShown().size(), 2u);
  EXPECT_NE(logFile().find("[ERROR] Accessibility API is disabled\n"), std::string::npos);
}

}  // namespace
}  // namespace quill
