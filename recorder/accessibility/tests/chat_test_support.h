#pragma once
// Simulated meeting chats for the chat sender's tests: the chat application's
// behaviour (ChatApp) and the scenes of the Teams and Meet chats.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility.h"
#include "platform/ax_value.h"
#include "platform/sim/devices.h"
#include "plenum/accessibility/chat_sender.h"
#include "toolkit_test_support.h"

namespace plenum {

inline void PrintTo(ChatSender::Attempt attempt, std::ostream* out) {
  switch (attempt) {
    case ChatSender::Attempt::sent: *out << "sent"; return;
    case ChatSender::Attempt::failed: *out << "failed"; return;
    case ChatSender::Attempt::unconfirmed: *out << "unconfirmed"; return;
    case ChatSender::Attempt::stopped: *out << "stopped"; return;
  }
}

inline void PrintTo(ChatSender::ChatSendResult result, std::ostream* out) { *out << ChatSender::toString(result); }

inline void PrintTo(const ChatSender::ChatSendOutcome& outcome, std::ostream* out) {
  *out << ChatSender::toString(outcome.result);
  if (!outcome.reason.empty()) *out << " (" << outcome.reason << ")";
}

}  // namespace plenum

namespace plenum::test {

// A meeting application's chat: when its send trigger happens (the Send
// button pressed or clicked, or a key chord), it takes its composer's text
// as a sent message and empties the composer, unless it is stuck. A key acts
// on a composer only while that composer has the focus (a click acts on the
// first one). Keys take effect as they arrive, so a Return typed amid the
// text sends what is there by then; Shift+Return is the composer's new line.
// A click (its release read) inside a composer's frame focuses it, and one
// inside an element given an effect (clickEffects) has that effect. It notes
// every key that reached anything but one of its composers, and every
// release it read away from where it was posted.
struct ChatApp {
  ChatApp(Toolkit& t, int pid, std::vector<std::string> composers, std::vector<std::string> triggers)
      : t(t), pid(pid), composers(std::move(composers)), triggers(std::move(triggers)) {
    t.sleeper->onPause = [this] { react(); };
    t.desktop().keyboard().onKeyReceived([this](const platform::sim::ReceivedKey& key) { keyReceived(key); });
    t.desktop().keyboard().onChordPosting([this](const platform::sim::ReceivedKey&) {
      if (chordAct) std::exchange(chordAct, nullptr)();
    });
  }
  ~ChatApp() {
    t.desktop().keyboard().onChordPosting({});
    t.desktop().keyboard().onKeyReceived({});
    t.sleeper->onPause = nullptr;
  }
  ChatApp(const ChatApp&) = delete;
  ChatApp& operator=(const ChatApp&) = delete;

  // The composer that has the keyboard focus in the application, if any.
  std::optional<std::string> focusedComposer() {
    auto focused = t.sim.platform.accessibility->application(pid).attribute("AXFocusedUIElement");
    const auto* element = focused.ok() ? focused->get<platform::AXElement>() : nullptr;
    if (!element) return std::nullopt;
    for (const auto& composer : composers) {
      if (*element == t.desktop().accessibility().element(pid, composer)) return composer;
    }
    return std::nullopt;
  }

  void keyReceived(const platform::sim::ReceivedKey& key) {
    if (!focusedComposer()) {
      keysElsewhere.push_back(key.chord ? platform::describe(*key.chord) : key.character);
    }
    react();
    if (key.character.empty()) return;
    ++charactersTyped;
    mappedAtLastCharacter = t.desktop().keyboard().mappedTypingKeys();
    if (autoformatsDashes && key.character == "-") autoformatDashes();
    if (userAct && charactersTyped == actAfterCharacters) std::exchange(userAct, nullptr)();
  }

  void react() {
    // The application's turn: it answers what it shows where it was asked.
    if (answersHitTestsLate) t.desktop().accessibility().answerHitTests(pid);
    // The user acts at the turn after the one the focus went in.
    const bool focusedBefore = focusedByProduct;
    auto actions = t.desktop().actions();
    for (; seen < actions.size(); ++seen) {
      const std::string& action = actions[seen];
      if (action.starts_with("pointer release ")) {
        // Read late, a release lands wherever the pointer is by then.
        if (readsReleasesLate && !pointerStillAt(action)) {
          releasesElsewhere.push_back(t.desktop().devices().pointerLocation().value_or(platform::AXPoint{-1, -1}));
          continue;
        }
        clickedAt(pointOf(action));
      }
      if (onAction) onAction(action);
      if (action == "ax set AXFocused " + composers.front()) focusedByProduct = true;
      if (action == "key " + std::to_string(pid) + " shift+Return") {
        t.desktop().accessibility().pasteIntoFocus("\n");
        continue;
      }
      if (action == "key " + std::to_string(pid) + " command+a" && selectAllSelects) {
        if (auto composer = focusedComposer()) {
          auto text = t.desktop().accessibility().text(pid, *composer).value_or("");
          t.desktop().accessibility().setText(pid, *composer, text, *selectAllSelects);
        }
        continue;
      }
      if (std::find(triggers.begin(), triggers.end(), action) == triggers.end()) continue;
      bool key = action.starts_with("key ");
      auto composer = key ? focusedComposer() : std::optional(composers.front());
      if (!composer) continue;
      if (key) mappedAtSendKey = t.desktop().keyboard().mappedTypingKeys();
      if (key && sendKeyBreaksLine) {
        t.desktop().accessibility().pasteIntoFocus("\n");
        if (insteadOfSending) insteadOfSending();
        continue;
      }
      if (stuck) continue;
      if (insteadOfSending) {
        insteadOfSending();
        continue;
      }
      auto text = t.desktop().accessibility().text(pid, *composer).value_or("");
      if (!text.empty()) {
        received.push_back(text);
        sentFrom.push_back(*composer);
      }
      t.desktop().accessibility().setText(pid, *composer, "", {0, 0});
    }
    // The user acts once the product has put the focus on the chat input
    // and paused, before anything is typed.
    if (focusedBefore && userAct && !actAfterCharacters) std::exchange(userAct, nullptr)();
  }

  // The point of a "pointer <kind> x,y" action.
  static platform::AXPoint pointOf(const std::string& action) {
    platform::AXPoint point{-1, -1};
    const auto numbers = action.substr(action.rfind(' ') + 1);
    std::sscanf(numbers.c_str(), "%lf,%lf", &point.x, &point.y);
    return point;
  }
  // Whether the pointer is where a "pointer <kind> x,y" action put it.
  bool pointerStillAt(const std::string& action) { return t.desktop().devices().pointerLocation() == pointOf(action); }

  // Whether `point` lies in the frame of the element `id`.
  bool inFrameOf(const std::string& id, platform::AXPoint point) {
    const auto element = t.desktop().accessibility().element(pid, id);
    auto position = element.attribute("AXPosition");
    auto size = element.attribute("AXSize");
    const auto* at = position.ok() ? position->get<platform::AXPoint>() : nullptr;
    const auto* extent = size.ok() ? size->get<platform::AXSize>() : nullptr;
    return at && extent && point.x >= at->x && point.x < at->x + extent->width && point.y >= at->y &&
           point.y < at->y + extent->height;
  }

  // A click read at `point`: a composer there takes the focus; an element
  // there given an effect has it.
  void clickedAt(platform::AXPoint point) {
    for (const auto& composer : composers) {
      if (!inFrameOf(composer, point)) continue;
      t.desktop().accessibility().setFocus(pid, composer);
      if (composer == composers.front()) focusedByProduct = true;
    }
    for (const auto& [id, effect] : clickEffects) {
      if (inFrameOf(id, point)) effect();
    }
  }

  // The user does `act` once `characters` more characters have been typed.
  void userActsAfterTyping(std::size_t characters, std::function<void()> act) {
    actAfterCharacters = charactersTyped + characters;
    userAct = std::move(act);
  }
  // The user does `act` as the product posts its next chord, after all it
  // read before (the focus too) and before the chord arrives.
  void userActsAsNextChordPosted(std::function<void()> act) { chordAct = std::move(act); }
  // The user does `act` at the first pause after the product put the focus
  // on the (first) composer.
  void userActsOnceFocused(std::function<void()> act) {
    actAfterCharacters.reset();
    focusedByProduct = false;
    userAct = std::move(act);
  }

  // A page that at once puts its own (empty) state back over any value the
  // composer is given through accessibility.
  void ignoreValuesSetIn(const std::string& composer) {
    auto observer = t.sim.platform.accessibility->createObserver(pid, [this, composer](const auto&, const auto&) {
      if (!t.desktop().accessibility().text(pid, composer).value_or("").empty()) {
        t.desktop().accessibility().setText(pid, composer, "", {0, 0});
      }
    });
    ASSERT_TRUE(observer.ok());
    ASSERT_TRUE((*observer)->addNotification(t.desktop().accessibility().element(pid, composer), "AXValueChanged").ok());
    valueKeeper = std::move(*observer);
  }

  // An editor that turns a typed "--" into a dash.
  void autoformatDashes() {
    auto composer = focusedComposer();
    if (!composer) return;
    auto text = t.desktop().accessibility().text(pid, *composer).value_or("");
    auto at = text.find("--");
    if (at == std::string::npos) return;
    text.replace(at, 2, "\u2014");
    t.desktop().accessibility().setText(pid, *composer, text, {1 << 20, 0});
  }

  Toolkit& t;
  int pid;
  std::vector<std::string> composers;
  std::vector<std::string> triggers;
  bool stuck = false;
  bool autoformatsDashes = false;
  // The send key puts a line break into the composer instead of sending
  // (Return seen with a locked Shift).
  bool sendKeyBreaksLine = false;
  // The application reads a pointer release only at its next turn (a pause
  // of the product's), where the pointer is then, as Chromium does right
  // after a change of the keyboard map.
  bool readsReleasesLate = false;
  // Answers what it shows at a point only at its next turn (see
  // platform::sim::AXTrees::setHitTestsAnsweredLate()); set it there too.
  bool answersHitTestsLate = false;
  // What a click read inside an element's frame does (the element's id, the
  // effect).
  std::vector<std::pair<std::string, std::function<void()>>> clickEffects;
  // Where the pointer was when a release posted elsewhere was read.
  std::vector<platform::AXPoint> releasesElsewhere;
  // Select-all selects only this range of the composer's text.
  std::optional<platform::AXRange> selectAllSelects;
  // What happens on the send trigger in place of sending (after the line
  // break, where the send key puts one in).
  std::function<void()> insteadOfSending;
  // What the application does on each action of the product as it sees it
  // (a shortcut or a button that opens its chat).
  std::function<void(const std::string& action)> onAction;
  std::size_t seen = 0;
  std::vector<std::string> received;
  std::vector<std::string> sentFrom;  // the composer each message was sent from
  std::vector<std::string> keysElsewhere;
  std::size_t charactersTyped = 0;
  std::vector<std::string> mappedAtLastCharacter;
  std::optional<std::vector<std::string>> mappedAtSendKey;
  bool focusedByProduct = false;
  std::optional<std::size_t> actAfterCharacters;
  std::function<void()> userAct;
  std::function<void()> chordAct;
  std::unique_ptr<platform::AXObserver> valueKeeper;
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

// Zoom (pid 101) with its home window and its meeting window, which shows
// the chat: the "Everyone" tab, the input (its text set as its value) and
// the Send button.
inline constexpr std::string_view kZoomChat = R"({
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

// What the user has written in another window of the meeting's program.
inline constexpr std::string_view kDraft = "Dear Ann, the figures follow";

// Teams (pid 301) with the meeting's chat (its composer and Send button) and
// the search field in one window, and a chat popped out into its own window,
// where the user has a draft.
inline constexpr std::string_view kTeamsChat = R"({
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
                       "AXSize": {"width": 600, "height": 40}}},
       {"id": "send", "role": "AXButton", "actions": ["AXPress"],
        "attributes": {"AXDescription": "Send", "AXPosition": {"x": 620, "y": 500}, "AXSize": {"width": 60, "height": 40}}},
       {"id": "search", "role": "AXTextField", "text": {"value": ""},
        "attributes": {"AXDescription": "Search", "AXPosition": {"x": 200, "y": 10}, "AXSize": {"width": 400, "height": 30}}}]},
    {"id": "popout", "role": "AXWindow", "windowId": 32,
     "attributes": {"AXTitle": "Chat | Ann | Teams", "AXMain": false, "AXMinimized": false,
                    "AXPosition": {"x": 820, "y": 0}, "AXSize": {"width": 400, "height": 600}},
     "children": [
       {"id": "draft", "role": "AXTextArea", "text": {"value": "Dear Ann, the figures follow"},
        "attributes": {"AXDOMClassList": ["ck-editor__editable_inline"], "AXPosition": {"x": 830, "y": 500},
                       "AXSize": {"width": 380, "height": 40}}}]}]}]}
})";

// A browser (pid 401) with the Meet tab in one window (its address bar, id
// "search", and its side-panel chat open with its Send button), a mail
// draft in another window, and a picture-in-picture window whose chat is
// open or not.
inline std::string meetBrowserScene(bool pipChatOpen) {
  std::string pipChat = pipChatOpen ? R"(,
       {"id": "pipInput", "role": "AXTextArea", "text": {"value": ""},
        "attributes": {"AXDescription": "Send a message"}})"
                                    : "";
  return R"({
  "applications": [{"pid": 401, "bundleIdentifier": "org.chromium.Chromium", "name": "Chromium"}],
  "frontmost": 401,
  "accessibility": {"applications": [{"pid": 401, "children": [
    {"id": "pip", "role": "AXWindow", "windowId": 40,
     "attributes": {"AXTitle": "Picture in picture", "AXMain": false, "AXMinimized": false,
                    "AXPosition": {"x": 900, "y": 0}, "AXSize": {"width": 300, "height": 200}},
     "children": [
       {"id": "frame", "role": "AXGroup", "attributes": {"AXDOMClassList": ["PictureInPictureBrowserFrameView"]}},
       {"id": "popup", "role": "AXPopUpButton", "actions": ["AXPress"], "attributes": {"AXDescription": "Leave call"}})" +
         pipChat + R"(]},
    {"id": "window", "role": "AXWindow", "windowId": 41,
     "attributes": {"AXTitle": "Meet - abc-defg-hij", "AXMain": true, "AXMinimized": false,
                    "AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 800, "height": 600}},
     "children": [
       {"id": "tab", "role": "AXRadioButton", "actions": ["AXPress"],
        "attributes": {"AXTitle": "Meet - abc-defg-hij", "AXValue": 1}},
       {"id": "search", "role": "AXTextField", "text": {"value": ""},
        "attributes": {"AXDescription": "Address and search bar"}},
       {"id": "panel", "role": "AXGroup", "attributes": {"AXDescription": "Side panel"}, "children": [
         {"id": "input", "role": "AXTextArea", "text": {"value": ""},
          "attributes": {"AXDescription": "Send a message", "AXPosition": {"x": 500, "y": 500},
                         "AXSize": {"width": 240, "height": 40}}},
         {"id": "send", "role": "AXButton", "actions": ["AXPress"],
          "attributes": {"AXDescription": "Send a message", "AXPosition": {"x": 740, "y": 500},
                         "AXSize": {"width": 40, "height": 40}}}]}]},
    {"id": "mail", "role": "AXWindow", "windowId": 42,
     "attributes": {"AXTitle": "Inbox - Mail", "AXMain": false, "AXMinimized": false,
                    "AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 800, "height": 600}},
     "children": [
       {"id": "draft", "role": "AXTextArea", "text": {"value": "Dear Ann, the figures follow"}}]}]}]}
})";
}

inline const std::string kMeetBrowser = meetBrowserScene(false);

// `scene` with each of `changes` (a piece of it and what replaces it) made.
inline std::string sceneWith(std::string scene, const std::vector<std::pair<std::string, std::string>>& changes) {
  for (const auto& [from, to] : changes) {
    const auto at = scene.find(from);
    if (at == std::string::npos) throw std::logic_error("the scene has no " + from);
    scene.replace(at, from.size(), to);
  }
  return scene;
}

// The Meet browser with its chat closed (a closed side panel is no "Side
// panel" group to the accessibility bus) and the call's chat button, which
// opens it, laid out at (300, 550) where `placed`.
inline std::string meetClosedChatScene(bool placed) {
  const std::string frame = placed ? R"(, "AXPosition": {"x": 300, "y": 550}, "AXSize": {"width": 40, "height": 40})" : "";
  return sceneWith(kMeetBrowser,
                   {{R"("attributes": {"AXDescription": "Side panel"})", R"("attributes": {"AXDescription": "Closed panel"})"},
                    {R"("attributes": {"AXDescription": "Address and search bar"}},)",
                     R"("attributes": {"AXDescription": "Address and search bar"}},
       {"id": "chatButton", "role": "AXButton", "actions": ["AXPress"],
        "attributes": {"AXDescription": "Chat with everyone")" + frame + R"(}},)"}});
}

}  // namespace plenum::test
