// The chat sender against simulated meeting applications: what reaches the
// meeting, what is refused, and the retry loop's results.
#include "plenum/accessibility/chat_sender.h"

#include "toolkit_test_support.h"

namespace plenum::test {
namespace {

using namespace std::chrono_literals;
using Attempt = ChatSender::Attempt;
using Result = ChatSender::ChatSendResult;

// A meeting application's chat: when its send trigger happens (the Send
// button pressed or clicked, or a key chord), it takes the composer's text
// as a sent message and empties the composer, unless it is stuck. Keys take
// effect as they arrive, so a Return typed amid the text sends what is there
// by then; Shift+Return is the composer's new line.
struct ChatApp {
  ChatApp(Toolkit& t, int pid, std::string input, std::vector<std::string> triggers)
      : t(t), pid(pid), input(std::move(input)), triggers(std::move(triggers)) {
    t.sleeper->onPause = [this] { react(); };
    t.desktop().keyboard().onKeyReceived([this](const platform::sim::ReceivedKey& key) {
      react();
      if (!key.character.empty() && ++charactersTyped == switchAwayAfter) this->t.desktop().bringToFront(switchTo);
    });
  }
  ~ChatApp() {
    t.desktop().keyboard().onKeyReceived({});
    t.sleeper->onPause = nullptr;
  }
  void react() {
    auto actions = t.desktop().actions();
    for (; seen < actions.size(); ++seen) {
      if (actions[seen] == "key " + std::to_string(pid) + " shift+Return") {
        t.desktop().accessibility().pasteIntoFocus("\n");
        continue;
      }
      if (std::find(triggers.begin(), triggers.end(), actions[seen]) == triggers.end() || stuck) continue;
      auto text = t.desktop().accessibility().text(pid, input).value_or("");
      if (!text.empty()) received.push_back(text);
      t.desktop().accessibility().setText(pid, input, "", {0, 0});
    }
  }
  // The user switches to application `otherPid` once `characters`
  // characters have been typed.
  void userSwitchesAwayAfter(std::size_t characters, int otherPid) {
    switchAwayAfter = characters;
    switchTo = otherPid;
  }
  Toolkit& t;
  int pid;
  std::string input;
  std::vector<std::string> triggers;
  bool stuck = false;
  std::size_t seen = 0;
  std::vector<std::string> received;
  std::size_t charactersTyped = 0;
  std::size_t switchAwayAfter = 0;
  int switchTo = 0;
};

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

// A meeting application's scene with its windows in the window list, and a
// chat sender over it.
struct Meeting {
  explicit Meeting(std::string_view scene) {
    t.load(scene);
    t.publishWindows();
  }
  Toolkit t;
  ChatSender sender{*t.toolkit};
};

constexpr std::string_view kZoomChat = R"({
  "applications": [{"pid": 101, "bundleIdentifier": "us.zoom.xos", "name": "zoom.us"}],
  "frontmost": 101,
  "accessibility": {"applications": [{"pid": 101, "children": [
    {"id": "home", "role": "AXWindow", "windowId": 10, "attributes": {"AXTitle": "Zoom Meeting - zoom.us home"}},
    {"id": "window", "role": "AXWindow", "windowId": 11,
     "attributes": {"AXTitle": "Zoom Meeting", "AXMain": true, "AXMinimized": false,
                    "AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 800, "height": 600}},
     "children": [
       {"id": "everyone", "role": "AXRadioButton", "actions": ["AXPress"],
        "attributes": {"AXRoleDescription": "Tab", "AXDescription": "Everyone",
                       "AXPosition": {"x": 10, "y": 10}, "AXSize": {"width": 80, "height": 20}}},
       {"id": "input", "role": "AXTextArea", "text": {"value": ""},
        "attributes": {"AXDescription": "Message everyone"}},
       {"id": "send", "role": "AXButton", "actions": ["AXPress"],
        "attributes": {"AXTitle": "Send", "AXPosition": {"x": 700, "y": 550}, "AXSize": {"width": 60, "height": 30}}}
     ]}]}]}
})";

struct ZoomMeeting {
  ZoomMeeting() {
    t.load(kZoomChat);
    t.publishWindows();
  }
  Toolkit t;
  std::shared_ptr<FakeSpaces> spaces = std::make_shared<FakeSpaces>();
  ChatSender sender{*t.toolkit, spaces};
  ChatApp app{t, 101, "input", {"pointer release 730,565", "ax perform AXPress send"}};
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
  EXPECT_EQ(m.sender.sendChatMessageWithRetry("Recording in progress", "Zoom", [] { return 101; }), Result::sent);
  EXPECT_EQ(m.app.received, (std::vector<std::string>{"Recording in progress"}));
  auto log = m.chatLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "ChatSender: Selected meeting window with title: 'Zoom Meeting'"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "ChatSender: 'Everyone' tab not selected, clicking it..."), log.end());
}

TEST(ChatSenderZoomTest, TheUsersDraftIsNeverReplacedNorLogged) {
  ZoomMeeting m;
  m.t.desktop().accessibility().setText(101, "input", "my private draft", {0, 0});
  EXPECT_EQ(m.sender.sendChatMessageAttempt("Recording in progress", "zoom", 101), Attempt::failed);
  EXPECT_EQ(m.t.desktop().accessibility().text(101, "input"), "my private draft");
  for (const auto& line : m.chatLog()) EXPECT_EQ(line.find("private"), std::string::npos) << line;
}

TEST(ChatSenderZoomTest, ASendThatMayHaveGoneOutIsNotRepeated) {
  ZoomMeeting m;
  m.app.stuck = true;
  EXPECT_EQ(m.sender.sendChatMessageWithRetry("Recording in progress", "zoom", [] { return 101; }),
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

TEST(ChatSenderZoomTest, NothingIsWrittenOnceTheRecordingEnded) {
  ZoomMeeting m;
  EXPECT_EQ(m.sender.sendChatMessageAttempt("hello", "zoom", 101, [] { return false; }), Attempt::failed);
  EXPECT_EQ(m.t.desktop().accessibility().text(101, "input"), "");
  EXPECT_TRUE(m.app.received.empty());
}

TEST(ChatSenderTest, RoutingAndTheRetryLoop) {
  ZoomMeeting m;
  EXPECT_FALSE(m.sender.sendChatMessage("x", "skype", 101));
  EXPECT_EQ(m.chatLog().back(), "ChatSender: Unsupported platform 'skype'");

  int asked = 0;
  EXPECT_EQ(m.sender.sendChatMessageWithRetry("x", "TEAMS", [&] { ++asked; return 101; }, [] { return false; }),
            Result::cancelled);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(m.chatLog().back(), "ChatSender: Stopped retrying TEAMS message after 0 attempt(s): cancelled");

  EXPECT_EQ(m.sender.sendChatMessageWithRetry("x", "zoom", [&] { ++asked; return std::optional<std::int32_t>(0); }),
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
  EXPECT_FALSE(ChatSender::resultFromString("unconfirmed"));
  EXPECT_FALSE(ChatSender::resultFromString("Sent"));
}

constexpr std::string_view kTeamsChat = R"({
  "applications": [{"pid": 301, "bundleIdentifier": "com.microsoft.teams2", "name": "Teams"},
                   {"pid": 302, "bundleIdentifier": "org.example.Editor", "name": "Editor"}],
  "frontmost": 301,
  "accessibility": {"applications": [{"pid": 301, "children": [
    {"id": "window", "role": "AXWindow", "windowId": 31,
     "attributes": {"AXTitle": "Meeting | Teams", "AXMain": true, "AXMinimized": false,
                    "AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 800, "height": 600}},
     "children": [
       {"id": "composer", "role": "AXTextArea", "text": {"value": ""},
        "attributes": {"AXDOMIdentifier": "new-message-42", "AXPosition": {"x": 10, "y": 500},
                       "AXSize": {"width": 600, "height": 40}}}]}]}]}
})";

TEST(ChatSenderTeamsTest, TypesIntoTheComposerAndSendsWithTheShortcut) {
  Meeting m(kTeamsChat);
  ChatApp app(m.t, 301, "composer", {"key 301 command+Return"});
  EXPECT_EQ(m.sender.sendChatMessageAttempt("Recording in progress", "teams", 301), Attempt::sent);
  EXPECT_EQ(app.received, (std::vector<std::string>{"Recording in progress"}));
}

TEST(ChatSenderTeamsTest, KeysNeverGoToAnotherApplication) {
  Meeting m(kTeamsChat);
  ChatApp app(m.t, 301, "composer", {"key 301 command+Return"});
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

constexpr std::string_view kMeetBrowser = R"({
  "applications": [{"pid": 401, "bundleIdentifier": "org.chromium.Chromium", "name": "Chromium"}],
  "frontmost": 401,
  "accessibility": {"applications": [{"pid": 401, "children": [
    {"id": "pip", "role": "AXWindow", "windowId": 40,
     "attributes": {"AXTitle": "Picture in picture", "AXMain": false, "AXMinimized": false,
                    "AXPosition": {"x": 900, "y": 0}, "AXSize": {"width": 300, "height": 200}},
     "children": [
       {"id": "frame", "role": "AXGroup", "attributes": {"AXDOMClassList": ["PictureInPictureBrowserFrameView"]}},
       {"id": "popup", "role": "AXPopUpButton", "actions": ["AXPress"], "attributes": {"AXDescription": "Leave call"}}]},
    {"id": "window", "role": "AXWindow", "windowId": 41,
     "attributes": {"AXTitle": "Meet - abc-defg-hij", "AXMain": true, "AXMinimized": false,
                    "AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 800, "height": 600}},
     "children": [
       {"id": "tab", "role": "AXRadioButton", "actions": ["AXPress"],
        "attributes": {"AXTitle": "Meet - abc-defg-hij", "AXValue": 1}},
       {"id": "panel", "role": "AXGroup", "attributes": {"AXDescription": "Side panel"}, "children": [
         {"id": "input", "role": "AXTextArea", "text": {"value": ""},
          "attributes": {"AXDescription": "Send a message", "AXPosition": {"x": 500, "y": 500},
                         "AXSize": {"width": 280, "height": 40}}}]}]}]}]}
})";

TEST(ChatSenderMeetTest, AnUnlabelledPopUpIsNeverClickedAndTheFullWindowSends) {
  Meeting m(kMeetBrowser);
  ChatApp app(m.t, 401, "input", {"key 401 Return"});
  EXPECT_EQ(m.sender.sendChatMessageAttempt("Recording in progress", "google_meet_chromium", 401), Attempt::sent);
  EXPECT_EQ(app.received, (std::vector<std::string>{"Recording in progress"}));
  for (const auto& action : m.t.desktop().actions()) EXPECT_EQ(action.find("popup"), std::string::npos) << action;
}

TEST(ChatSenderMeetTest, AnotherSelectedTabStopsTheSendBeforeAnyKey) {
  Meeting m(kMeetBrowser);
  m.t.desktop().accessibility().setAttribute(401, "tab", "AXValue", 0);
  EXPECT_EQ(m.sender.sendChatMessageAttempt("hello", "google-meet", 401), Attempt::failed);
  EXPECT_TRUE(m.t.desktop().keyboard().typedTexts().empty());
  EXPECT_EQ(m.t.logged("ChatSender").back(),
            "ChatSender: Failed to switch to Google Meet tab - aborting to avoid typing in wrong window");
}

// The chats that take the message as typed keys, Teams and Meet: what
// reaches the meeting and what stays in the composer when typing is cut
// short or the message has several lines.
struct KeyedChat {
  std::string_view name;
  std::string_view scene;
  std::string_view platform;
  int pid;
  std::string input;
  std::vector<std::string> sendKeys;  // Teams sends on Return as on its shortcut
  friend void PrintTo(const KeyedChat& chat, std::ostream* out) { *out << chat.name; }
};

constexpr int kEditorPid = 900;

class KeyedChatTest : public ::testing::TestWithParam<KeyedChat> {
 protected:
  KeyedChatTest() : meeting(GetParam().scene), app(meeting.t, GetParam().pid, GetParam().input, GetParam().sendKeys) {
    meeting.t.desktop().launch({.pid = kEditorPid, .bundleIdentifier = "org.example.Editor", .name = "Editor"});
  }
  Attempt attempt(const std::string& message) {
    return meeting.sender.sendChatMessageAttempt(message, GetParam().platform, GetParam().pid);
  }
  Result series(const std::string& message) {
    int pid = GetParam().pid;
    return meeting.sender.sendChatMessageWithRetry(message, GetParam().platform, [pid] { return pid; });
  }
  std::string composer() {
    return meeting.t.desktop().accessibility().text(GetParam().pid, GetParam().input).value_or("<none>");
  }

  Meeting meeting;
  ChatApp app;
};

TEST_P(KeyedChatTest, FocusTakenAwayBeforeTheMessageLeftSendsNothingAndLeavesNoTextOfOurs) {
  const std::string message = "Recording in progress";
  // The user switches away mid-typing, or once all is typed but before the
  // send key.
  for (std::size_t typed : {std::size_t{5}, message.size()}) {
    app.received.clear();
    app.userSwitchesAwayAfter(app.charactersTyped + typed, kEditorPid);
    EXPECT_EQ(attempt(message), Attempt::failed) << typed;
    EXPECT_EQ(meeting.t.desktop().keyboard().typedTexts().back(), message.substr(0, typed));
    EXPECT_EQ(composer(), "") << typed;
    EXPECT_TRUE(app.received.empty()) << typed;

    // The next attempt brings the meeting forward again and sends it whole.
    EXPECT_EQ(series(message), Result::sent) << typed;
    EXPECT_EQ(app.received, (std::vector<std::string>{message})) << typed;
    EXPECT_EQ(composer(), "") << typed;
  }
}

TEST_P(KeyedChatTest, OurTextTheComposerWouldNotGiveBackIsReplacedNextTimeButNotOnceTheUserEditedIt) {
  // An editor that takes text only as keys.
  meeting.t.desktop().accessibility().refuseWrites(GetParam().pid, GetParam().input, "AXValue",
                                                   platform::AXError::cannotComplete);
  app.userSwitchesAwayAfter(5, kEditorPid);
  EXPECT_EQ(attempt("Recording in progress"), Attempt::failed);
  EXPECT_EQ(composer(), "Recor");
  EXPECT_EQ(meeting.t.logged("ChatSender").back(),
            "ChatSender: Could not take our unsent text back out of the chat input - the next attempt replaces it");

  EXPECT_EQ(series("Recording in progress"), Result::sent);
  EXPECT_EQ(app.received, (std::vector<std::string>{"Recording in progress"}));

  // Cut short again; then the user makes the text their own.
  app.userSwitchesAwayAfter(app.charactersTyped + 5, kEditorPid);
  EXPECT_EQ(attempt("Recording in progress"), Attempt::failed);
  meeting.t.desktop().accessibility().setText(GetParam().pid, GetParam().input, "Recorded already?", {17, 0});
  meeting.t.desktop().bringToFront(GetParam().pid);
  EXPECT_EQ(attempt("Recording in progress"), Attempt::failed);
  EXPECT_EQ(composer(), "Recorded already?");
  EXPECT_EQ(app.received.size(), 1u);
}

TEST_P(KeyedChatTest, AMessageOfSeveralLinesLeavesWholeAsOneMessage) {
  for (const std::string message : {"Recording in progress\nNotes follow", "Recording in progress\r\nNotes follow"}) {
    app.received.clear();
    EXPECT_EQ(series(message), Result::sent) << message;
    EXPECT_EQ(app.received, (std::vector<std::string>{"Recording in progress\nNotes follow"})) << message;
    EXPECT_EQ(composer(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chats, KeyedChatTest,
    ::testing::Values(
        KeyedChat{"Teams", kTeamsChat, "teams", 301, "composer", {"key 301 command+Return", "key 301 Return"}},
        KeyedChat{"Meet", kMeetBrowser, "google_meet", 401, "input", {"key 401 Return"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plenum::test
