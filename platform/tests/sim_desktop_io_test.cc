// The simulated keyboard, pasteboard, accessibility trees, microphone and
// permissions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/accessibility.h"
#include "platform/audio_file_recorder.h"
#include "platform/hot_keys.h"
#include "platform/key_monitor.h"
#include "platform/pasteboard.h"
#include "platform/permissions.h"
#include "platform/sim/ax_trees.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/keyboard.h"
#include "platform/sim/microphone.h"
#include "platform/sim/sim_platform.h"
#include "platform/synthetic_keyboard.h"
#include "testing/ax_values.h"
#include "testing/temp_dir.h"

namespace platform::sim {
namespace {

constexpr KeyCombination kOptionSpace{keycode::space, modifier::option};
constexpr KeyCombination kEscape{keycode::escape, 0};
constexpr int kEditorPid = 101;

SimPlatform editorScene() {
  return create(std::filesystem::path("tests/fixtures/scene_accessibility.json"));
}

using qmtest::elementOf;
using qmtest::textOf;

TEST(SimKeyboard, HotKeysAndKeyMonitorsHearThePressesMeantForThem) {
  SimPlatform sim = create();
  std::vector<std::string> heard;
  auto registration = sim.platform.hotKeys->registerHotKey({keycode::space, modifier::option | 0x100});
  ASSERT_TRUE(registration.ok());
  EXPECT_EQ((*registration)->combination(), kOptionSpace) << "bits beyond the modifiers are dropped";
  (*registration)->setKeyDownHandler([&] { heard.push_back("down"); });
  (*registration)->setKeyUpHandler([&] { heard.push_back("up"); });
  auto monitor = sim.platform.keyMonitor->observeKeyDown(
      [&](const KeyEvent& event) { heard.push_back("key " + std::to_string(event.keyCode)); });
  ASSERT_TRUE(monitor.ok());

  sim.desktop->keyboard().type(kOptionSpace);
  sim.desktop->keyboard().type({keycode::space, 0});  // no modifier: not the hot key
  sim.desktop->keyboard().type(kEscape, KeyTarget::ownWindow);  // not seen by the monitor
  sim.desktop->keyboard().type(kEscape);
  (*registration)->setKeyDownHandler({});
  sim.desktop->keyboard().type(kOptionSpace);
  EXPECT_EQ(heard, (std::vector<std::string>{"down", "key 49", "up", "key 49", "key 53", "key 49", "up"}));
  EXPECT_EQ(sim.desktop->keyboard().registeredHotKeys(), std::vector{kOptionSpace});

  heard.clear();
  registration->reset();
  monitor->reset();
  sim.desktop->keyboard().type(kOptionSpace);
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(sim.desktop->keyboard().registeredHotKeys().empty());
  EXPECT_EQ(sim.desktop->keyboard().keyMonitorCount(), 0u);

  EXPECT_FALSE(sim.platform.hotKeys->registerHotKey({0x3F /* fn has no counterpart */ + 200, 0}).ok());
  sim.desktop->setFailure(operation::registerHotKey, base::Error{"taken", "Another program holds it"});
  EXPECT_EQ(sim.platform.hotKeys->registerHotKey(kOptionSpace).error().code, "taken");
}

TEST(SimKeyboard, PasteChordPutsThePasteboardTextIntoTheFocusedField) {
  SimPlatform sim = editorScene();
  Pasteboard& pasteboard = *sim.platform.pasteboard;
  sim.desktop->clipboard().setContents({{{"text/html", "<b>abc</b>"}, {std::string(kPlainTextType), "abc"}}});
  PasteboardContents before = pasteboard.contents();
  auto count = pasteboard.changeCount();

  ASSERT_TRUE(pasteboard.setText("there"));
  EXPECT_EQ(pasteboard.text(), "there");
  EXPECT_GT(pasteboard.changeCount(), count);
  ASSERT_TRUE(sim.platform.keyboard->postChord(chord::paste).ok());
  EXPECT_EQ(sim.desktop->accessibility().text(kEditorPid, "body"), "hello there \U0001F44B\U0001F3FD!");
  ASSERT_TRUE(pasteboard.setContents(before));
  EXPECT_EQ(pasteboard.contents(), before);

  // A copy takes the selection, or what the element scripts for it.
  ASSERT_TRUE(sim.desktop->accessibility().setText(kEditorPid, "body", "one two", {4, 3}));
  ASSERT_TRUE(sim.platform.keyboard->postChord(chord::copy).ok());
  EXPECT_EQ(pasteboard.text(), "two");
  ASSERT_TRUE(sim.desktop->accessibility().setFocus(kEditorPid, "send"));
  pasteboard.clear();
  ASSERT_TRUE(sim.platform.keyboard->postChord(chord::copy).ok());
  EXPECT_EQ(pasteboard.text(), std::nullopt);

  EXPECT_EQ(sim.desktop->keyboard().postedChords(), (std::vector{chord::paste, chord::copy, chord::copy}));
  EXPECT_EQ(sim.desktop->clipboard().writes(), std::vector<std::string>{"there"});
  EXPECT_EQ(sim.desktop->actions(),
            (std::vector<std::string>{"pasteboard write", "key command+v", "pasteboard restore", "key command+c",
                                      "pasteboard clear", "key command+c"}));
}

TEST(SimKeyboard, PasteboardWritesCanFailOrBeReplacedByAnotherApplication) {
  SimPlatform sim = create();
  Pasteboard& pasteboard = *sim.platform.pasteboard;
  ASSERT_TRUE(sim.desktop->apply(R"({"pasteboard": {"text": "abc", "replaceWritesWith": "other"}})").ok());
  EXPECT_EQ(pasteboard.text(), "abc");
  EXPECT_TRUE(pasteboard.setText("hello"));
  EXPECT_EQ(pasteboard.text(), "other");

  ASSERT_TRUE(sim.desktop->apply(R"({"pasteboard": {"replaceWritesWith": null},
                                     "failures": {"pasteboard.write": "locked"}})").ok());
  EXPECT_FALSE(pasteboard.setText("hello"));
  EXPECT_EQ(pasteboard.text(), std::nullopt) << "the failed write left the pasteboard cleared";
  EXPECT_FALSE(pasteboard.setContents({{{std::string(kPlainTextType), "abc"}}}));
  EXPECT_EQ(sim.desktop->keyboard().postedChords().size(), 0u);
}

TEST(SimAccessibility, ReadsTheFocusedFieldItsTextAndItsWindow) {
  SimPlatform sim = editorScene();
  Accessibility& ax = *sim.platform.accessibility;
  EXPECT_TRUE(ax.isProcessTrusted());

  AXElement systemWide = ax.systemWide();
  AXElement body = elementOf(systemWide.attribute(ax::kFocusedUIElement));
  ASSERT_FALSE(body.isNull());
  EXPECT_EQ(body, sim.desktop->accessibility().element(kEditorPid, "body"));
  EXPECT_EQ(textOf(body.attribute(ax::kRole)), "AXTextArea");
  EXPECT_EQ(textOf(body.attribute(ax::kValue)), "hello w\u00f6rld \U0001F44B\U0001F3FD!");
  EXPECT_EQ(textOf(body.attribute(ax::kSelectedText)), "w\u00f6rld");
  EXPECT_EQ(*body.attribute(ax::kSelectedTextRange)->get<AXRange>(), (AXRange{6, 5}));
  EXPECT_EQ(*body.attribute(ax::kNumberOfCharacters)->get<std::int64_t>(), 14) << "graphemes, not bytes";
  EXPECT_EQ(textOf(body.attribute("AXRTFForRange")), "<attributeUnsupported>");
  AXValue::List content{AXCustomContent{"To", "Ada"}};
  EXPECT_EQ(*body.attribute(ax::kCustomContent)->get<AXValue::List>(), content);
  EXPECT_EQ(body.attribute("AXLinkedUIElements")->elements(),
            (std::vector{sim.desktop->accessibility().element(kEditorPid, "send"),
                         sim.desktop->accessibility().element(kEditorPid, "password")}));
  EXPECT_EQ(body.pid().value(), kEditorPid);

  AXElement window = elementOf(systemWide.attribute(ax::kFocusedWindow));
  EXPECT_EQ(textOf(window.attribute(ax::kTitle)), "Inbox");
  EXPECT_EQ(elementOf(body.attribute(ax::kWindow)), window);
  EXPECT_EQ(*window.attribute(ax::kSize)->get<AXSize>(), (AXSize{800, 600}));
  EXPECT_EQ(window.windowId().value(), 4242u);
  EXPECT_EQ(body.windowId().error(), AXError::failure);

  // Walking up from the field reaches the window, then the application.
  AXElement split = elementOf(body.attribute(ax::kParent));
  EXPECT_EQ(textOf(split.attribute(ax::kRole)), "AXSplitGroup");
  EXPECT_EQ(split.attribute(ax::kChildren)->elements().size(), 2u);
  EXPECT_EQ(elementOf(split.attribute(ax::kParent)), window);
  AXElement app = elementOf(window.attribute(ax::kParent));
  EXPECT_EQ(app, ax.application(kEditorPid));
  EXPECT_EQ(textOf(app.attribute(ax::kTitle)), "Editor");
  EXPECT_EQ(app.attribute(ax::kWindows)->elements(), std::vector{window});
  EXPECT_EQ(app.attribute(ax::kParent).error(), AXError::attributeUnsupported);
  EXPECT_EQ(*app.attribute(ax::kFrontmost)->get<bool>(), true);

  // Handles from different paths are one element, in hashed sets too.
  std::unordered_set<AXElement> seen{body, window, app, ax.application(kEditorPid), split.attribute(ax::kChildren)->elements()[0]};
  EXPECT_EQ(seen.size(), 3u);

  std::vector<std::string> names{"AXRole", "AXTitle", "AXNoSuchThing"};
  auto values = window.attributes(names);
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(textOf((*values)[0]), "AXWindow");
  EXPECT_EQ(textOf((*values)[1]), "Inbox");
  EXPECT_EQ(textOf((*values)[2]), "<attributeUnsupported>");
}

TEST(SimAccessibility, SecretsErrorsAndGoneElementsAreReportedAsTheDesktopWould) {
  SimPlatform sim = editorScene();
  Accessibility& ax = *sim.platform.accessibility;
  AXElement password = sim.desktop->accessibility().element(kEditorPid, "password");
  EXPECT_EQ(textOf(password.attribute(ax::kSubrole)), "AXSecureTextField");
  EXPECT_EQ(password.attribute(ax::kValue).error(), AXError::attributeUnsupported);
  EXPECT_EQ(password.attribute(ax::kSelectedText).error(), AXError::attributeUnsupported);
  sim.desktop->accessibility().setFocus(kEditorPid, "password");
  sim.desktop->clipboard().setText("before");
  ASSERT_TRUE(sim.platform.keyboard->postChord(chord::copy).ok());
  EXPECT_EQ(sim.platform.pasteboard->text(), "before") << "a secure field copies nothing";

  AXElement web = sim.desktop->accessibility().element(kEditorPid, "web");
  EXPECT_EQ(web.attribute(ax::kValue).error(), AXError::cannotComplete);
  EXPECT_EQ(web.attributeNames().error(), AXError::failure);
  EXPECT_EQ(*web.attribute(ax::kURL)->get<AXURL>(), AXURL{"https://example.org/"});

  EXPECT_EQ(ax.application(202).attribute(ax::kRole).error(), AXError::cannotComplete);
  EXPECT_EQ(AXElement().attribute(ax::kRole).error(), AXError::invalidUIElement);

  ASSERT_TRUE(sim.desktop->apply(R"({"accessibility": {"systemWide": {"errors": {"AXFocusedUIElement": "apiDisabled"}}}})").ok());
  auto focused = ax.systemWide().attribute(ax::kFocusedUIElement);
  EXPECT_EQ(focused.error(), AXError::apiDisabled);
  EXPECT_EQ(describe(focused.error()), "AXError(-25211)");

  AXElement send = sim.desktop->accessibility().element(kEditorPid, "send");
  ASSERT_TRUE(sim.desktop->accessibility().remove(kEditorPid, "main"));
  EXPECT_EQ(send.attribute(ax::kRole).error(), AXError::invalidUIElement);
  EXPECT_EQ(ax.application(kEditorPid).attribute(ax::kChildren)->elements().size(), 0u);
  EXPECT_EQ(ax.systemWide().attribute(ax::kFocusedWindow).error(), AXError::noValue);

  sim.desktop->setPermission("accessibility", "denied");
  EXPECT_FALSE(ax.isProcessTrusted());
}

TEST(SimAccessibility, ProductChangesAreRecordedAndObserversHearThem) {
  SimPlatform sim = editorScene();
  Accessibility& ax = *sim.platform.accessibility;
  std::vector<std::string> heard;
  auto observer = ax.createObserver(kEditorPid, [&](const AXElement& element, const std::string& notification) {
    heard.push_back(notification + " " + textOf(element.attribute(ax::kRole)));
  });
  ASSERT_TRUE(observer.ok());
  AXElement app = ax.application(kEditorPid);
  AXElement send = sim.desktop->accessibility().element(kEditorPid, "send");
  ASSERT_TRUE((*observer)->addNotification(app, ax::kFocusedUIElementChanged).ok());
  ASSERT_TRUE((*observer)->addNotification(app, ax::kValueChanged).ok());
  ASSERT_TRUE((*observer)->addNotification(send, ax::kTitleChanged).ok());
  ASSERT_TRUE((*observer)->addNotification(send, ax::kUIElementDestroyed).ok());
  EXPECT_EQ((*observer)->addNotification(app, ax::kValueChanged).error(), AXError::notificationAlreadyRegistered);
  EXPECT_EQ((*observer)->removeNotification(app, ax::kWindowCreated).error(), AXError::notificationNotRegistered);

  EXPECT_TRUE(send.performAction(ax::kPressAction).ok());
  EXPECT_EQ(send.performAction(ax::kShowMenuAction).error(), AXError::actionUnsupported);
  EXPECT_TRUE(send.isAttributeSettable(ax::kTitle).value());
  EXPECT_TRUE(send.setAttribute(ax::kTitle, "Send now").ok());
  EXPECT_EQ(send.setAttribute(ax::kEnabled, false).error(), AXError::attributeUnsupported);
  AXElement password = sim.desktop->accessibility().element(kEditorPid, "password");
  EXPECT_TRUE(password.setAttribute(ax::kFocused, true).ok());
  EXPECT_TRUE(password.setAttribute(ax::kValue, "secret").ok());
  EXPECT_EQ(password.setAttribute(ax::kSelectedTextRange, "not a range").error(), AXError::illegalArgument);
  sim.desktop->accessibility().remove(kEditorPid, "send");

  EXPECT_EQ(heard, (std::vector<std::string>{"AXTitleChanged AXButton", "AXFocusedUIElementChanged AXTextField",
                                             "AXValueChanged AXTextField",
                                             "AXUIElementDestroyed <invalidUIElement>"}));
  EXPECT_EQ(sim.desktop->actions(), (std::vector<std::string>{"ax perform AXPress send", "ax set AXTitle send",
                                                              "ax set AXFocused password",
                                                              "ax set AXValue password"}));

  heard.clear();
  observer->reset();
  EXPECT_EQ(sim.desktop->accessibility().registrationCount(), 0u);
  sim.desktop->accessibility().setFocus(kEditorPid, "body");
  EXPECT_TRUE(heard.empty());
}

TEST(SimAccessibility, LargeTreesLoadAndWalkCompletely) {
  // A window with 100 groups of 99 texts each: 10,002 elements.
  std::ostringstream scene;
  scene << R"({"accessibility": {"applications": [{"pid": 7, "children": [{"id": "w", "role": "AXWindow", "children": [)";
  for (int g = 0; g < 100; ++g) {
    scene << (g ? "," : "") << R"({"role": "AXGroup", "children": [)";
    for (int t = 0; t < 99; ++t) {
      scene << (t ? "," : "") << R"({"role": "AXStaticText", "attributes": {"AXValue": "t)" << t << R"("}})";
    }
    scene << "]}";
  }
  scene << "]}]}]}}";
  SimPlatform sim = create();
  ASSERT_TRUE(sim.desktop->apply(scene.str()).ok());

  std::size_t elements = 0, texts = 0;
  std::vector<AXElement> stack{sim.platform.accessibility->application(7)};
  while (!stack.empty()) {
    AXElement element = stack.back();
    stack.pop_back();
    ++elements;
    if (element.attribute(ax::kValue).ok()) ++texts;
    for (auto& child : element.attribute(ax::kChildren)->elements()) stack.push_back(child);
  }
  EXPECT_EQ(elements, 10002u);
  EXPECT_EQ(texts, 9900u);
}

TEST(SimDesktopIO, InvalidSectionsAreRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"accessibility": {"applications": [{"children": []}]}})", "needs a \"pid\""},
      {R"({"accessibility": {"applications": [{"pid": 1, "children": [{"id": "a"}, {"id": "a"}]}]}})", "used twice"},
      {R"({"accessibility": {"applications": [{"pid": 1, "focused": "x"}]}})", "focused id \"x\""},
      {R"({"accessibility": {"applications": [{"pid": 1, "attributes": {"AXLinked": {"element": "x"}}}]}})", "no element has the id"},
      {R"({"accessibility": {"applications": [{"pid": 1, "attributes": {"AXPos": {"x": 1}}}]}})", "must be a point"},
      {R"({"accessibility": {"applications": [{"pid": 1, "errors": {"AXValue": "oops"}}]}})", "unknown error \"oops\""},
      {R"({"accessibility": {"applications": [{"pid": 1, "children": [{"colour": 1}]}]}})", "unknown element key"},
      {R"({"pasteboard": {"txt": "a"}})", "unknown pasteboard key"},
      {R"({"microphone": {"level": "loud"}})", "a level in decibels"},
      {R"({"permissions": {"microphone": "granted"}})", "unknown permission state \"granted\""},
  };
  for (const auto& [json, expected] : cases) {
    SimPlatform sim = create();
    auto status = sim.desktop->apply(json);
    ASSERT_FALSE(status.ok()) << json;
    EXPECT_NE(status.error().message.find(expected), std::string::npos) << json << " -> " << status.error().message;
  }
}

TEST(SimMicrophone, RecordersWriteAMarkerFileReportTheLevelAndCanFail) {
  qmtest::TempDir dir;
  SimPlatform sim = create();
  sim.desktop->microphone().setLevel(-12.5f);
  auto path = dir.path() / "sayline-last-recording.m4a";
  auto recorder = sim.platform.audioRecorders->makeRecorder(path, AudioRecordingFormat{});
  ASSERT_TRUE(recorder.ok());
  EXPECT_EQ((*recorder)->averagePower(), kSilenceDecibels);
  ASSERT_TRUE((*recorder)->record().ok());
  EXPECT_TRUE((*recorder)->isRecording());
  EXPECT_EQ((*recorder)->averagePower(), -12.5f);
  EXPECT_FALSE((*recorder)->record().ok()) << "a recorder records once";
  ASSERT_TRUE((*recorder)->stop().ok());
  EXPECT_FALSE((*recorder)->isRecording());
  std::ifstream in(path);
  std::string contents((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(contents, kSimulatedRecording);

  auto second = sim.platform.audioRecorders->makeRecorder(path, AudioRecordingFormat{});
  ASSERT_TRUE((*second)->record().ok());
  (*second)->cancel();
  EXPECT_FALSE(std::filesystem::exists(path));

  sim.desktop->setFailure(operation::startRecording, base::Error{"audio.noMicrophone", "No microphone"});
  auto third = sim.platform.audioRecorders->makeRecorder(path, AudioRecordingFormat{});
  EXPECT_EQ((*third)->record().error().code, "audio.noMicrophone");
  EXPECT_FALSE((*third)->isRecording());

  EXPECT_EQ(sim.desktop->microphone().recordings(),
            (std::vector<Recording>{{path, {}, Recording::State::finished}, {path, {}, Recording::State::cancelled}}));
  EXPECT_EQ(sim.desktop->actions(),
            (std::vector<std::string>{"record sayline-last-recording.m4a", "record stop",
                                      "record sayline-last-recording.m4a", "record cancel"}));
}

TEST(SimPermissions, StatesComeFromTheSceneAndRequestsTakeTheScriptedAnswer) {
  SimPlatform sim = create();
  ASSERT_TRUE(sim.desktop->apply(R"({"permissions": {"accessibility": "authorized", "screenRecording": "restricted"},
                                     "permissionRequests": {"microphone": "authorized"}})").ok());
  Permissions& permissions = *sim.platform.permissions;
  EXPECT_EQ(permissions.state(Permission::microphone), PermissionState::notDetermined);
  EXPECT_EQ(permissions.state(Permission::accessibility), PermissionState::authorized);
  EXPECT_EQ(permissions.state(Permission::screenRecording), PermissionState::restricted);

  std::vector<PermissionState> answers;
  permissions.request(Permission::microphone, [&](PermissionState s) { answers.push_back(s); });
  permissions.request(Permission::screenRecording, [&](PermissionState s) { answers.push_back(s); });
  EXPECT_EQ(answers, (std::vector{PermissionState::authorized, PermissionState::restricted}));
  EXPECT_EQ(permissions.state(Permission::microphone), PermissionState::authorized);
  EXPECT_EQ(sim.desktop->actions(), (std::vector<std::string>{"request microphone", "request screenRecording"}));
}

}  // namespace
}  // namespace platform::sim
