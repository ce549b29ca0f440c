// The pointer clicks of the chat roads: each waits for its outcome before
// the pointer goes back (an application may read a release late, where the
// pointer is by then), the pointer goes back only where the user left it,
// and a click goes with the pointer only where the element is known to be
// what its window shows.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "chat_test_support.h"
#include "plenum/accessibility/chat_sender.h"

namespace plenum::test {
namespace {

using Result = ChatSender::ChatSendResult;

// Teams without the popped-out chat, with the button that opens its chat.
std::string teamsWithChatButtonScene() {
  return sceneWith(std::string(kTeamsChat), {{R"({"id": "search", "role": "AXTextField", "text": {"value": ""},)",
                                              R"({"id": "chatButton", "role": "AXButton", "actions": ["AXPress"],
        "attributes": {"AXDOMIdentifier": "chat-button", "AXPosition": {"x": 700, "y": 10},
                       "AXSize": {"width": 60, "height": 30}}},
       {"id": "search", "role": "AXTextField", "text": {"value": ""},)"}});
}

const std::string kMessage = "Recording in progress\nNotes follow";

struct Road {
  const char* what;
  std::string scene;
  std::string platform;
  int pid;
  std::string input;
  std::vector<std::string> sendTriggers;
  // Makes the click needed and gives it its effect, or makes the send key
  // break the line so that the Send button sends.
  std::function<void(Meeting&, ChatApp&)> setUp;
  // Where the road's click under test lands: the centre of the element.
  std::string clickedAt;
};

const Road kRoads[] = {
    {"Meet: the chat input", kMeetBrowser, "google_meet", 401, "input", {"key 401 Return"},
     [](Meeting& m, ChatApp&) { m.t.desktop().accessibility().setFocus(401, "search"); }, "620,520"},
    {"Meet: the tab", kMeetBrowser, "google_meet", 401, "input", {"key 401 Return"},
     [](Meeting& m, ChatApp& app) {
       auto& trees = m.t.desktop().accessibility();
       trees.setAttribute(401, "tab", "AXValue", 0);
       trees.setAttribute(401, "tab", "AXPosition", platform::AXPoint{10, 10});
       trees.setAttribute(401, "tab", "AXSize", platform::AXSize{200, 30});
       app.clickEffects.emplace_back("tab", [&m] { m.t.desktop().accessibility().setAttribute(401, "tab", "AXValue", 1); });
     },
     "110,25"},
    {"Meet: the chat button", meetClosedChatScene(true), "google_meet", 401, "input", {"key 401 Return"},
     [](Meeting& m, ChatApp& app) {
       app.clickEffects.emplace_back("chatButton", [&m] {
         m.t.desktop().accessibility().setAttribute(401, "panel", "AXDescription", "Side panel");
       });
     },
     "320,570"},
    {"Meet: Send", kMeetBrowser, "google_meet", 401, "input", {"key 401 Return", "pointer release 760,520"},
     [](Meeting&, ChatApp& app) { app.sendKeyBreaksLine = true; }, "760,520"},
    {"Teams: the chat input", std::string(kTeamsChat), "teams", 301, "composer", {"key 301 command+Return"},
     [](Meeting& m, ChatApp&) { m.t.desktop().accessibility().setFocus(301, "search"); }, "310,520"},
    {"Teams: the chat button", teamsWithChatButtonScene(), "teams", 301, "composer", {"key 301 command+Return"},
     [](Meeting& m, ChatApp& app) {
       auto& trees = m.t.desktop().accessibility();
       trees.remove(301, "popout");
       trees.setAttribute(301, "composer", "AXDOMIdentifier", "closed-chat");
       app.clickEffects.emplace_back("chatButton", [&m] {
         m.t.desktop().accessibility().setAttribute(301, "composer", "AXDOMIdentifier", "new-message-42");
       });
     },
     "730,25"},
    {"Teams: Send", std::string(kTeamsChat), "teams", 301, "composer",
     {"key 301 command+Return", "pointer release 650,520"},
     [](Meeting&, ChatApp& app) { app.sendKeyBreaksLine = true; }, "650,520"},
    {"Zoom: the Everyone tab and Send", std::string(kZoomChat), "zoom", 101, "input", {"pointer release 730,565"},
     [](Meeting& m, ChatApp& app) {
       app.clickEffects.emplace_back("everyone", [&m] {
         m.t.desktop().accessibility().setAttribute(101, "everyone", "AXDescription", "Everyone, selected");
       });
     },
     "50,20"},
};

// The application reads each click's release at its next turn, where the
// pointer is by then. Every click the roads make (into the chat input, on
// the tab, on the chat button, on Send) keeps the pointer where it pressed
// until the click's outcome is seen: every release is read where it was
// posted, the message reaches the meeting once, and the pointer goes back
// where the user had it.
TEST(ChatClicksTest, EveryClickOfTheRoadsKeepsThePointerUntilItsOutcomeIsSeen) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.what);
    Meeting m(road.scene);
    ChatApp app(m.t, road.pid, {road.input}, road.sendTriggers);
    app.readsReleasesLate = true;
    road.setUp(m, app);
    auto& devices = m.t.desktop().devices();
    const platform::AXPoint usersPointer{3, 7};
    devices.setPointerLocation(usersPointer);

    const int pid = road.pid;
    EXPECT_EQ(m.sender.sendChatMessageWithRetry(kMessage, road.platform, [pid] { return pid; }).result, Result::sent);
    EXPECT_EQ(app.received, std::vector<std::string>{kMessage});
    EXPECT_TRUE(app.releasesElsewhere.empty())
        << "a release was read at " << app.releasesElsewhere.front().x << "," << app.releasesElsewhere.front().y;
    const auto actions = m.t.desktop().actions();
    EXPECT_NE(std::find(actions.begin(), actions.end(), "pointer release " + road.clickedAt), actions.end())
        << "not clicked with the pointer";
    EXPECT_EQ(devices.pointerLocation(), usersPointer);
  }
}

// The user moves the pointer while a click's outcome is awaited: it stays
// where the user put it.
TEST(ChatClicksTest, APointerTheUserMovedDuringTheWaitStaysWhereTheUserPutIt) {
  for (const Road& road : {kRoads[0], kRoads[3], kRoads[7]}) {
    SCOPED_TRACE(road.what);
    Meeting m(road.scene);
    ChatApp app(m.t, road.pid, {road.input}, road.sendTriggers);
    road.setUp(m, app);
    auto& devices = m.t.desktop().devices();
    devices.setPointerLocation(platform::AXPoint{3, 7});
    const platform::AXPoint moved{400, 300};
    app.onAction = [&](const std::string& action) {
      if (action == "pointer release " + road.clickedAt) devices.setPointerLocation(moved);
    };

    const int pid = road.pid;
    EXPECT_EQ(m.sender.sendChatMessageWithRetry(kMessage, road.platform, [pid] { return pid; }).result, Result::sent);
    const auto pointer = devices.pointerLocation().value_or(platform::AXPoint{-1, -1});
    EXPECT_EQ(pointer, moved) << "the pointer is at " << pointer.x << "," << pointer.y;
    const auto lines = m.t.logged("MouseSimulation");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "The pointer was moved after the click - left where it is now"),
              lines.end());
  }
}

// What a window shows at Send's centre, asked of an application that
// answers late (as Chromium does: its first answer is its approximation by
// boxes, its page's answer comes at its next turn). A pointer press goes to
// Send only where Send is known to be shown there: an element laid over it
// gets no press (Send is pressed through its accessibility action), and
// where what is shown cannot be told, nothing is scrolled for it. The log
// says which way Send was pressed.
TEST(ChatClicksTest, ThePointerGoesToSendOnlyWhereSendIsKnownToBeShownThere) {
  const std::string overlay = R"(,
       {"id": "overlay", "role": "AXGroup",
        "attributes": {"AXPosition": {"x": 750, "y": 510}, "AXSize": {"width": 20, "height": 20}}})";
  const std::string panelEnd = R"("AXSize": {"width": 40, "height": 40}}}]})";
  const std::string window = R"("windowId": 41,)";
  const std::string sendButton = R"({"id": "send", "role": "AXButton", "actions": ["AXPress"],)";
  const std::string scrollable = R"({"id": "send", "role": "AXButton", "actions": ["AXPress", "AXScrollToVisible"],)";
  struct Case {
    const char* what;
    std::string scene;
    std::vector<platform::AXPoint> sendPresses;
    std::string line;
  };
  // Send pressed through its action sends; clicked, only where nothing
  // lies over it.
  const std::vector<std::string> sendTriggers{"key 401 Return", "ax perform AXPress send"};
  const Case cases[] = {
      {"nothing over Send", kMeetBrowser, {{760, 520}}, "ChatSender: Clicked 'Send a message' with the pointer"},
      {"an element over Send's centre", sceneWith(kMeetBrowser, {{panelEnd, panelEnd + overlay}}), {},
       "ChatSender: Pressed 'Send a message' through its accessibility action - not with the pointer: The "
       "element's window shows another element ('AXGroup') at the click point (760.0, 520.0), not the element"},
      {"what is shown cannot be told",
       sceneWith(kMeetBrowser,
                 {{window, window + R"( "errors": {"$elementAtPosition": "notImplemented"},)"}, {sendButton, scrollable}}),
       {},
       "ChatSender: Pressed 'Send a message' through its accessibility action - not with the pointer: What the "
       "element's window shows at the click point (760.0, 520.0) cannot be told: " +
           platform::describe(platform::AXError::notImplemented)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Meeting m(c.scene);
    ChatApp app(m.t, 401, {"input"}, sendTriggers);
    if (!c.sendPresses.empty()) app.triggers.push_back("pointer release 760,520");
    app.sendKeyBreaksLine = true;
    app.answersHitTestsLate = true;
    m.t.desktop().accessibility().setHitTestsAnsweredLate(401, true);

    EXPECT_EQ(m.sender.sendChatMessageWithRetry(kMessage, "google_meet", [] { return 401; }).result, Result::sent);
    EXPECT_EQ(app.received, std::vector<std::string>{kMessage});
    std::vector<platform::AXPoint> sendPresses;
    for (const auto& press : m.t.desktop().devices().presses()) {
      if (press.x >= 740 && press.y >= 500 && press.y < 540) sendPresses.push_back(press);
    }
    EXPECT_EQ(sendPresses, c.sendPresses);
    const auto actions = m.t.desktop().actions();
    EXPECT_EQ(std::find(actions.begin(), actions.end(), "ax perform AXScrollToVisible send"), actions.end());
    const auto lines = m.t.logged("ChatSender");
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
  }
}

}  // namespace
}  // namespace plenum::test
