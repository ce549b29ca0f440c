// The chat sender against simulated meeting applications: what reaches the
// meeting, what is refused, and the retry loop's results.
#include "plenum/accessibility/chat_sender.h"

#include "chat_test_support.h"

namespace plenum::test {
namespace {

using namespace std::chrono_literals;
using Attempt = ChatSender::Attempt;
using Result = ChatSender::ChatSendResult;

class FakeSpaces final : public SpaceSwitchingPreference {
 public:
  std::optional<bool> read() const override { return value; }
  bool write(bool enabled) override {
    writes.push_back(enabled);
    value = enabled;
    return true;
  }
  std::optional<bool> value;
  std::vector<bool> writes;
};

struct ZoomMeeting {
  ZoomMeeting() {
    t.load(kZoomChat);
    t.publishWindows();
  }
  Toolkit t;
  std::shared_ptr<FakeSpaces> spaces = std::make_shared<FakeSpaces>();
  ChatSender sender{*t.toolkit, spaces};
  ChatApp app{t, 101, {"input"}, {"pointer release 730,565", "ax perform AXPress send"}};
  std::vector<std::string> chatLog() { return t.logged("ChatSender"); }
};

TEST(ChatSenderZoomTest, TypesTheMessagePressesSendAndTheMeetingGetsItOnce) {
  ZoomMeeting m;
  // Selecting "Everyone" marks the tab as selected.
  auto previous = m.t.sleeper->onPause;
  m.t.sleeper->onPause = [&, previous] {
    auto actions = m.t.desktop().actions();
    if (std::find(actions.begin(), actions.end(), "pointer release 50,20") != actions.end()) {
      m.t.desktop().accessibility().setAttribute(101, "everyone", "AXDescription", "Everyone, selected");
    }
    previous();
  };
  EXPECT_EQ(m.sender.sendChatMessageWithRetry("Recording in progress", "Zoom", [] { return 101; }).result, Result::sent);
  EXPECT_EQ(m.app.received, (std::vector<std::string>{"Recording in progress"}));
  auto log = m.chatLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "ChatSender: Selected meeting window with title: 'Zoom Meeting'"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "ChatSender: 'Everyone' tab not selected, clicking it..."), log.end());
}

TEST(ChatSenderZoomTest, TheUsersDraftIsNeverReplacedNorLogged) {
  ZoomMeeting m;
  m.t.desktop().accessibility().setText(101, "input", "my private draft", {0, 0});
  EXPECT_EQ(m.sender.sendChatMessageAttempt("Recording in progress", "zoom", 101), Attempt::stopped);
  EXPECT_EQ(m.t.desktop().accessibility().text(101, "input"), "my private draft");
  for (const auto& line : m.chatLog()) EXPECT_EQ(line.find("private"), std::string::npos) << line;
}

TEST(ChatSenderZoomTest, ASendThatMayHaveGoneOutIsNotRepeated) {
  ZoomMeeting m;
  m.app.stuck = true;
  EXPECT_EQ(m.sender.sendChatMessageWithRetry("Recording in progress", "zoom", [] { return 101; }).result,
            Result::unconfirmed);
  auto actions = m.t.desktop().actions();
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "pointer release 730,565"), 1);
  EXPECT_EQ(m.chatLog().back(), "ChatSender: Stopped retrying zoom message after 1 attempt(s): unconfirmed");
}

TEST(ChatSenderZoomTest, AChangedDesktopPreferenceIsRestored) {
  ZoomMeeting m;
  m.spaces->value = false;
  EXPECT_TRUE(m.sender.sendChatMessage("hello", "zoom", 101));
  EXPECT_EQ(m.spaces->writes, (std::vector<bool>{true, false}));
  EXPECT_EQ(m.spaces->value, false);
}

TEST(ChatSenderZoomTest, ADesktopWithoutThePreferenceIsNeverSaidToHaveIt) {
  ZoomMeeting m;
  EXPECT_TRUE(m.sender.sendChatMessage("hello", "zoom", 101));
  EXPECT_TRUE(m.spaces->writes.empty());
  auto log = m.chatLog();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "ChatSender: 'Switch to Space with open windows' preference does not apply on this desktop; "
                      "the window manager decides"),
            log.end());
  for (const auto& line : log) EXPECT_EQ(line.find("preference: enabled"), std::string::npos) << line;
}

// The user switches to another application as the message goes into the
// input: a click would land on whatever window is on top, so the Send
// button is not clicked and the message is taken back out of the input;
// the next attempt brings the meeting forward again and sends the message
// once.
TEST(ChatSenderZoomTest, TheSendButtonIsNotClickedOnceAnotherApplicationIsInFront) {
  ZoomMeeting m;
  constexpr int kEditor = 900;
  m.t.desktop().launch({.pid = kEditor, .bundleIdentifier = "org.example.Editor", .name = "Editor"});
  auto& trees = m.t.desktop().accessibility();
  auto observer = m.t.sim.platform.accessibility->createObserver(101, [&](const auto&, const auto&) {
    if (!trees.text(101, "input").value_or("").empty()) m.t.desktop().bringToFront(kEditor);
  });
  ASSERT_TRUE(observer.ok());
  ASSERT_TRUE((*observer)->addNotification(trees.element(101, "input"), "AXValueChanged").ok());

  EXPECT_EQ(m.sender.sendChatMessageAttempt("Recording in progress", "zoom", 101), Attempt::failed);
  auto actions = m.t.desktop().actions();
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "pointer release 730,565"), 0);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "ax perform AXPress send"), 0);
  EXPECT_TRUE(m.app.received.empty());
  auto log = m.chatLog();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "ChatSender: The meeting's application is no longer in front - not clicking the Send button"),
            log.end());
  EXPECT_EQ(trees.text(101, "input"), "") << "the message is taken back out";

  observer->reset();
  EXPECT_EQ(m.sender.sendChatMessageWithRetry("Recording in progress", "zoom", [] { return 101; }).result, Result::sent);
  EXPECT_EQ(m.app.received, (std::vector<std::string>{"Recording in progress"}));
}

TEST(ChatSenderZoomTest, NothingIsWrittenOnceTheRecordingEnded) {
  ZoomMeeting m;
  EXPECT_EQ(m.sender.sendChatMessageAttempt("hello", "zoom", 101, [] { return false; }), Attempt::failed);
  EXPECT_EQ(m.t.desktop().accessibility().text(101, "input"), "");
  EXPECT_TRUE(m.app.received.empty());
}

// Zoom's floating meeting controls: a window of the same process kept above
// the others, over the Send button (with Leave at that point). A pointer
// click there would press Leave: the Send button is pressed through its
// accessibility action, or, where it has none, the attempt fails with why
// and takes its text back out of the input.
TEST(ChatSenderZoomTest, AWindowAboveTheSendButtonNeverTakesAClick) {
  const std::string controls = R"(
    {"id": "controls", "role": "AXWindow", "windowId": 12,
     "attributes": {"AXTitle": "Floating meeting controls", "AXMain": false, "AXMinimized": false,
                    "AXPosition": {"x": 650, "y": 500}, "AXSize": {"width": 200, "height": 100}},
     "children": [
       {"id": "leave", "role": "AXButton", "actions": ["AXPress"],
        "attributes": {"AXTitle": "Leave", "AXPosition": {"x": 700, "y": 550}, "AXSize": {"width": 60, "height": 30}}}]},)";
  const std::string sendButton = R"({"id": "send", "role": "AXButton", "actions": ["AXPress"],)";
  struct Case {
    const char* what;
    bool sendHasAction;
    Attempt outcome;
  };
  for (const Case& c : {Case{"pressed through its action", true, Attempt::sent},
                        Case{"without an action", false, Attempt::failed}}) {
    SCOPED_TRACE(c.what);
    // Listed first: on top of the meeting's window.
    std::string scene(kZoomChat);
    const std::string tree = "{\"pid\": 101, \"children\": [";
    scene.insert(scene.find(tree) + tree.size(), controls);
    if (!c.sendHasAction) scene.replace(scene.find(sendButton), sendButton.size(), R"({"id": "send", "role": "AXButton",)");
    Meeting m(scene);
    ChatApp app(m.t, 101, {"input"}, {"pointer release 730,565", "ax perform AXPress send"});

    EXPECT_EQ(m.sender.sendChatMessageAttempt("Recording in progress", "zoom", 101), c.outcome);
    for (const auto& press : m.t.desktop().devices().presses()) {
      EXPECT_FALSE(press.x >= 650 && press.x < 850 && press.y >= 500 && press.y < 600)
          << "a click at " << press.x << "," << press.y << " went to the controls";
    }
    for (const auto& action : m.t.desktop().actions()) EXPECT_EQ(action.find("leave"), std::string::npos) << action;
    if (c.outcome == Attempt::sent) {
      EXPECT_EQ(app.received, (std::vector<std::string>{"Recording in progress"}));
      continue;
    }
    EXPECT_TRUE(app.received.empty());
    EXPECT_EQ(m.t.desktop().accessibility().text(101, "input"), "");
    auto log = m.t.logged("ChatSender");
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "ChatSender: Could not press 'Send' - not clicked with the pointer: Another window (12) is on "
                        "top at the click point (730.0, 565.0), not the element's window (11); its accessibility "
                        "action failed too"),
              log.end());
  }
}

// The user stays in another application for the whole minute and the
// meeting cannot be brought forward: each attempt writes the message and
// may not click Send, so it takes the message back out. Nothing is sent,
// the input is left as the user had it, and the retries end in a time-out.
TEST(ChatSenderZoomTest, ZoomBehindForTheWholeMinuteLeavesTheInputAsTheUserHadIt) {
  ZoomMeeting m;
  constexpr int kEditor = 900;
  m.t.desktop().launch({.pid = kEditor, .bundleIdentifier = "org.example.Editor", .name = "Editor"});
  m.t.desktop().bringToFront(kEditor);
  m.t.desktop().setFailure("workspace.activate", base::Error{"activate.refused", "refused"});

  const auto result = m.sender.sendChatMessageWithRetry("Recording in progress", "zoom", [] { return 101; }).result;
  EXPECT_EQ(result, Result::timeout);
  EXPECT_EQ(ChatSender::protocolStatus(result), "timeout");
  EXPECT_TRUE(m.app.received.empty());
  EXPECT_EQ(m.t.desktop().accessibility().text(101, "input"), "");
  auto log = m.chatLog();
  EXPECT_GT(std::count(log.begin(), log.end(), "ChatSender: Took our unsent text back out of the chat input"), 1);
}

// Zoom in its minimal view: the chat opens through the menu bar (View, then
// "Show chat"), found through the "Exit minimal view" item of its Meeting
// menu; the chat's own window appears only then.
std::string zoomMinimalView(bool viewMenu, bool chatOpen) {
  const std::string chatItem = chatOpen ? "Close chat" : "Show chat";
  const std::string view = !viewMenu ? "" : R"(,
      {"id": "viewMenu", "role": "AXMenuBarItem", "attributes": {"AXTitle": "View"}, "children": [
        {"id": "chatItem", "role": "AXMenuItem", "actions": ["AXPress"], "attributes": {"AXTitle": ")" +
                                                chatItem + R"("}}]})";
  const std::string chat = !chatOpen ? "" : R"(,
    {"id": "chat", "role": "AXWindow", "windowId": 12,
     "attributes": {"AXTitle": "Meeting chat", "AXMain": false, "AXMinimized": false,
                    "AXPosition": {"x": 320, "y": 0}, "AXSize": {"width": 400, "height": 600}},
     "children": [
       {"id": "input", "role": "AXTextArea", "text": {"value": ""},
        "attributes": {"AXDescription": "Message everyone"}},
       {"id": "send", "role": "AXButton", "actions": ["AXPress"],
        "attributes": {"AXTitle": "Send", "AXPosition": {"x": 600, "y": 550}, "AXSize": {"width": 60, "height": 30}}}]})";
  return R"({
  "applications": [{"pid": 101, "bundleIdentifier": "us.zoom.xos", "name": "zoom.us"}],
  "frontmost": 101,
  "accessibility": {"applications": [{"pid": 101, "attributes": {"AXMenuBar": {"element": "menubar"}}, "children": [
    {"id": "menubar", "role": "AXMenuBar", "children": [
      {"id": "meetingMenu", "role": "AXMenuBarItem", "attributes": {"AXTitle": "Meeting"}, "children": [
        {"id": "exitMinimal", "role": "AXMenuItem", "actions": ["AXPress"],
         "attributes": {"AXTitle": "Exit minimal view"}}]})" +
         view + R"(]},
    {"id": "minimal", "role": "AXWindow", "windowId": 11,
     "attributes": {"AXTitle": "Zoom Meeting", "AXMain": true, "AXMinimized": false,
                    "AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 300, "height": 200}}})" +
         chat + R"(]}]}
})";
}

TEST(ChatSenderZoomTest, InMinimalViewTheChatOpensThroughTheMenuBar) {
  struct Case {
    const char* what;
    bool viewMenu;
    bool chatOpen;
    Attempt outcome;
    int chatItemPresses;
    const char* line;  // logged by the road
  };
  const Case cases[] = {
      {"chat closed", true, false, Attempt::sent, 1,
       "ChatSender: Zoom is in minimal view mode - using menu bar method to open chat"},
      {"chat open already", true, true, Attempt::sent, 0,
       "ChatSender: Could not find 'Show chat' menu item - chat may already be open"},
      {"no View menu", false, false, Attempt::failed, 0,
       "ChatSender: Failed to open chat via menu bar in minimal view mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Meeting m(zoomMinimalView(c.viewMenu, c.chatOpen));
    ChatApp app(m.t, 101, {"input"}, {"pointer release 630,565", "ax perform AXPress send"});
    // "Show chat" opens the chat's window.
    auto chat = m.t.sleeper->onPause;
    m.t.sleeper->onPause = [&, chat] {
      auto actions = m.t.desktop().actions();
      if (!c.chatOpen && std::count(actions.begin(), actions.end(), "ax perform AXPress chatItem") == 1 &&
          !m.t.desktop().accessibility().element(101, "input")) {
        m.t.load(zoomMinimalView(c.viewMenu, true));
        m.t.publishWindows();
      }
      chat();
    };

    EXPECT_EQ(m.sender.sendChatMessageAttempt("Recording in progress", "zoom", 101), c.outcome);
    const auto actions = m.t.desktop().actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "ax perform AXPress chatItem"), c.chatItemPresses);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "ax perform AXPress exitMinimal"), 0);
    const auto log = m.t.logged("ChatSender");
    EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end());
    if (c.outcome == Attempt::sent) {
      EXPECT_EQ(app.received, (std::vector<std::string>{"Recording in progress"}));
    } else {
      EXPECT_TRUE(app.received.empty());
      EXPECT_TRUE(m.t.desktop().keyboard().typedTexts().empty());
    }
  }
}

TEST(ChatSenderTest, RoutingAndTheRetryLoop) {
  ZoomMeeting m;
  EXPECT_FALSE(m.sender.sendChatMessage("x", "skype", 101));
  EXPECT_EQ(m.chatLog().back(), "ChatSender: Unsupported platform 'skype'");

  int asked = 0;
  EXPECT_EQ(m.sender.sendChatMessageWithRetry("x", "TEAMS", [&] { ++asked; return 101; }, [] { return false; }).result,
            Result::cancelled);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(m.chatLog().back(), "ChatSender: Stopped retrying TEAMS message after 0 attempt(s): cancelled");

  EXPECT_EQ(m.sender.sendChatMessageWithRetry("x", "zoom", [&] { ++asked; return std::optional<std::int32_t>(0); }).result,
            Result::timeout);
  EXPECT_EQ(asked, 60);

  m.t.launchProcess(202, "chrome", "com.google.Chrome");
  m.t.toolkit->guard().initialize(true);
  EXPECT_FALSE(m.sender.sendChatMessage("x", "google_meet", 202));
  EXPECT_EQ(m.chatLog().back(), "ChatSender: skipping send, Chromium AX is disabled");
  for (auto r : {Result::sent, Result::timeout, Result::cancelled}) {
    EXPECT_EQ(ChatSender::resultFromString(ChatSender::protocolStatus(r)), r);
  }
  // The host hears only its own three statuses.
  EXPECT_EQ(ChatSender::protocolStatus(Result::unconfirmed), "timeout");
  EXPECT_EQ(ChatSender::protocolStatus(Result::refused), "timeout");
  EXPECT_EQ(ChatSender::protocolStatus(Result::stopped), "timeout");
  EXPECT_FALSE(ChatSender::resultFromString("unconfirmed"));
  EXPECT_FALSE(ChatSender::resultFromString("refused"));
  EXPECT_FALSE(ChatSender::resultFromString("stopped"));
  EXPECT_FALSE(ChatSender::resultFromString("Sent"));
}

// A message that cannot go in whole is refused at once, before the
// meeting's window is raised, clicked or sent a key, and never retried, with
// one line telling why, and the outcome saying so: an empty or blank one (it
// would send whatever the chat input holds), one that is not UTF-8, and,
// where the road types it (Teams, Meet), one with a character that the
// keyboard cannot type or line breaks whose Shift+Return no key can press
// (found mid-text it would leave part of the message behind on every
// attempt).
TEST(ChatSenderTest, AMessageThatCannotGoInWholeIsRefusedBeforeAnythingIsDone) {
  struct Chat {
    std::string_view scene;
    std::string_view platform;
    int pid;
    bool typed;
    const char* closed = nullptr;  // an element taken away first
  };
  struct Message {
    const char* what;
    std::string text;
    std::string reason;
    bool onlyWhereTyped = false;
    std::uint32_t modifiersWithoutKeys = 0;
  };
  const std::string empty = "The message is empty";
  const Message messages[] = {
      {"empty", "", empty},
      {"blank", " \n\t ", empty},
      {"not UTF-8", "Recording \xff\xfe in progress", "The text is not valid UTF-8"},
      {"cut-off UTF-8", "Recording in progress \xd0", "The text is not valid UTF-8"},
      {"a character no key types", "Recording in progress \u0436",
       "The character \"\u0436\" cannot be typed: it is not on the keyboard and no spare key is free to map it to; "
       "nothing was typed",
       true},
      {"a line break where no key gives Shift", "Recording in progress\nNotes follow",
       "Its line breaks (Shift+Return) cannot be pressed: No key of this keyboard gives a modifier of shift+Return "
       "without switching the layout group; no key was posted",
       true, platform::modifier::shift},
  };
  // Meet's chat panel closed: an attempt would first press its shortcut.
  for (const Chat& chat : {Chat{kZoomChat, "zoom", 101, false}, Chat{kTeamsChat, "teams", 301, true},
                           Chat{kMeetBrowser, "google_meet", 401, true, "panel"}}) {
    for (const Message& message : messages) {
      if (message.onlyWhereTyped && !chat.typed) continue;
      SCOPED_TRACE(std::string(chat.platform) + ", " + message.what);
      Meeting m(chat.scene);
      m.t.desktop().keyboard().setSpareKeys(0);
      m.t.desktop().keyboard().setModifiersWithoutKeys(message.modifiersWithoutKeys);
      if (chat.closed) m.t.desktop().accessibility().remove(chat.pid, chat.closed);
      const auto actions = m.t.desktop().actions();
      int asked = 0;
      EXPECT_EQ(m.sender.sendChatMessageWithRetry(message.text, chat.platform, [&] { ++asked; return chat.pid; }),
                (ChatSender::ChatSendOutcome{Result::refused, message.reason}));
      EXPECT_EQ(asked, 0);
      EXPECT_EQ(m.t.sleeper->pauses, 0);
      EXPECT_EQ(m.t.desktop().actions(), actions);
      const std::string line = message.reason == empty
                                   ? "ChatSender: The message is empty - nothing to send"
                                   : "ChatSender: The message cannot be sent, nothing was done: " + message.reason;
      EXPECT_EQ(m.t.logged("ChatSender"), std::vector<std::string>{line});
    }
  }
}

// Zoom's chat takes the message as the input's value: a character no key
// types is no reason to refuse it there.
TEST(ChatSenderZoomTest, ACharacterNoKeyTypesGoesInAsTheInputsValue) {
  ZoomMeeting m;
  m.t.desktop().keyboard().setSpareKeys(0);
  EXPECT_TRUE(m.sender.sendChatMessage("Recording in progress \u0436", "zoom", 101));
  EXPECT_EQ(m.app.received, (std::vector<std::string>{"Recording in progress \u0436"}));
}

// Another chat of the program in a window of its own (a chat popped out, the
// program's own chat): the user's draft to someone else, and its Send button.
constexpr std::string_view kOtherChatWindow = R"(
    {"id": "other", "role": "AXWindow", "windowId": 9,
     "attributes": {"AXTitle": "Chat | Ann", "AXMain": false, "AXMinimized": false,
                    "AXPosition": {"x": 820, "y": 0}, "AXSize": {"width": 400, "height": 600}},
     "children": [
       {"id": "otherDraft", "role": "AXTextArea", "text": {"value": "Dear Ann, the figures follow"},
        "attributes": {"AXDescription": "Reply to Ann"}},
       {"id": "otherSend", "role": "AXButton", "actions": ["AXPress"],
        "attributes": {"AXTitle": "Send", "AXDescription": "Send", "AXPosition": {"x": 1100, "y": 550},
                       "AXSize": {"width": 60, "height": 30}}}]},)";
constexpr std::string_view kOtherSendClick = "pointer release 1130,565";

// `scene` with that window listed first in the tree of `pid`, so that a
// search through the whole program meets its Send button first.
std::string withAnotherChatFirst(std::string_view scene, int pid) {
  std::string text(scene);
  const std::string tree = "{\"pid\": " + std::to_string(pid) + ", \"children\": [";
  text.insert(text.find(tree) + tree.size(), kOtherChatWindow);
  return text;
}

// When the message stays in the input after the send key (Teams), or goes in
// as the input's value (Zoom), the Send button pressed is the one of the
// input's own window, or none: pressing the other chat's would send the
// user's draft there, to someone else.
TEST(ChatSenderTest, OnlyTheSendButtonOfTheMessagesOwnWindowIsPressed) {
  struct Case {
    const char* what;
    std::string_view scene;
    std::string_view platform;
    int pid;
    std::string input;
    std::string ourSendClick;
    bool ourSendButton;
    Attempt outcome;
  };
  const Case cases[] = {
      {"Teams", kTeamsChat, "teams", 301, "composer", "pointer release 650,520", true, Attempt::sent},
      {"Teams without a Send button", kTeamsChat, "teams", 301, "composer", "pointer release 650,520", false,
       Attempt::unconfirmed},
      {"Zoom", kZoomChat, "zoom", 101, "input", "pointer release 730,565", true, Attempt::sent},
      {"Zoom without a Send button", kZoomChat, "zoom", 101, "input", "pointer release 730,565", false,
       Attempt::failed},
  };
  const std::string message = "Recording in progress";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Meeting m(withAnotherChatFirst(c.scene, c.pid));
    auto& trees = m.t.desktop().accessibility();
    if (!c.ourSendButton) {
      ASSERT_TRUE(trees.remove(c.pid, "send"));
    }
    // The meeting's chat sends on its Send button only (not on the key); the
    // other chat sends its draft on its own.
    ChatApp app(m.t, c.pid, {c.input}, {c.ourSendClick, "ax perform AXPress send"});
    auto chat = m.t.sleeper->onPause;
    m.t.sleeper->onPause = [&, chat] {
      chat();
      for (const auto& action : m.t.desktop().actions()) {
        if (action == kOtherSendClick || action == "ax perform AXPress otherSend") {
          trees.setText(c.pid, "otherDraft", "", {0, 0});
        }
      }
    };
    EXPECT_EQ(m.sender.sendChatMessageAttempt(message, c.platform, c.pid), c.outcome);
    const std::vector<std::string> received =
        c.outcome == Attempt::sent ? std::vector<std::string>{message} : std::vector<std::string>{};
    EXPECT_EQ(app.received, received);
    for (const auto& action : m.t.desktop().actions()) {
      EXPECT_EQ(action.find("otherSend"), std::string::npos) << action;
      EXPECT_NE(action, kOtherSendClick);
    }
    EXPECT_EQ(trees.text(c.pid, "otherDraft"), kDraft);
  }
}

TEST(ChatSenderTeamsTest, TypesIntoTheComposerAndSendsWithTheShortcut) {
  Meeting m(kTeamsChat);
  ChatApp app(m.t, 301, {"composer"}, {"key 301 command+Return"});
  EXPECT_EQ(m.sender.sendChatMessageAttempt("Recording in progress", "teams", 301), Attempt::sent);
  EXPECT_EQ(app.received, (std::vector<std::string>{"Recording in progress"}));
}

TEST(ChatSenderTeamsTest, KeysNeverGoToAnotherApplication) {
  Meeting m(kTeamsChat);
  ChatApp app(m.t, 301, {"composer"}, {"key 301 command+Return"});
  // The user switches to the editor just as the message would be typed.
  m.t.desktop().setFailure("workspace.activate", base::Error{"x", "refused"});
  m.t.desktop().bringToFront(302);
  EXPECT_EQ(m.sender.sendChatMessageAttempt("Recording in progress", "teams", 301), Attempt::failed);
  auto typed = m.t.desktop().keyboard().typedTexts();
  EXPECT_TRUE(typed.empty());
  EXPECT_TRUE(app.received.empty());
}

TEST(ChatSenderTeamsTest, AComposerThatKeepsTheTextIsUnconfirmed) {
  Meeting m(kTeamsChat);
  EXPECT_EQ(m.sender.sendChatMessageAttempt("Recording in progress", "teams", 301), Attempt::unconfirmed);
}

TEST(ChatSenderMeetTest, AnUnlabelledPopUpIsNeverClickedAndTheFullWindowSends) {
  Meeting m(kMeetBrowser);
  ChatApp app(m.t, 401, {"input"}, {"key 401 Return"});
  EXPECT_EQ(m.sender.sendChatMessageAttempt("Recording in progress", "google_meet_chromium", 401), Attempt::sent);
  EXPECT_EQ(app.received, (std::vector<std::string>{"Recording in progress"}));
  for (const auto& action : m.t.desktop().actions()) EXPECT_EQ(action.find("popup"), std::string::npos) << action;
}

// The Meet tab's selection as browsers tell it: its value 1, or AXSelected
// (AT-SPI's page tabs, whose value is a checked state, 0). Another tab
// selected stops the send before any key.
TEST(ChatSenderMeetTest, TheMeetTabsSelectionIsReadAsTheBrowserTellsIt) {
  struct Case {
    const char* name;
    int value;
    std::optional<bool> selected;
    Attempt expected;
  };
  for (const Case& c : {Case{"value 1", 1, std::nullopt, Attempt::sent},
                        Case{"selected, value 0", 0, true, Attempt::sent},
                        Case{"value 0", 0, std::nullopt, Attempt::failed},
                        Case{"not selected, value 0", 0, false, Attempt::failed}}) {
    SCOPED_TRACE(c.name);
    Meeting m(kMeetBrowser);
    ChatApp app(m.t, 401, {"input"}, {"key 401 Return"});
    m.t.desktop().accessibility().setAttribute(401, "tab", "AXValue", c.value);
    if (c.selected) m.t.desktop().accessibility().setAttribute(401, "tab", "AXSelected", *c.selected);
    EXPECT_EQ(m.sender.sendChatMessageAttempt("hello", "google-meet", 401), c.expected);
    if (c.expected == Attempt::sent) {
      EXPECT_EQ(app.received, (std::vector<std::string>{"hello"}));
      continue;
    }
    EXPECT_TRUE(m.t.desktop().keyboard().typedTexts().empty());
    EXPECT_TRUE(app.received.empty());
    EXPECT_EQ(m.t.logged("ChatSender").back(),
              "ChatSender: Failed to switch to Google Meet tab - aborting to avoid typing in wrong window");
  }
}

}  // namespace
}  // namespace plenum::test
