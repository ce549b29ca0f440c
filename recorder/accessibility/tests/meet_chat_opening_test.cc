// Meet's side-panel chat opened for a message in a simulated browser. A page
// matches the chat shortcut by the character its key types or by the key's
// place, or ignores it, and a layout may put the letter on another key than
// the US layout does: the shortcut goes by its character, then at the US
// place where that is another key, then the call's chat button is pressed.
#include <algorithm>
#include <string>
#include <vector>

#include "chat_test_support.h"
#include "plenum/accessibility/chat_sender.h"

namespace plenum::test {
namespace {

using Attempt = ChatSender::Attempt;

const std::string kByCharacter = "key 401 control+option+c";
const std::string kAtUsPlace = "key 401 control+option+c at its US place";
const std::string kChatButton = "ax perform AXPress chatButton";

enum class PageMatches { character, place, nothing };

TEST(MeetChatOpeningTest, TheChatOpensByCharacterThenAtTheUsPlaceThenThroughItsButton) {
  struct Case {
    const char* name;
    bool lettersMoved;  // Dvorak, Neo: "c" is typed off its US place
    PageMatches page;
    std::vector<std::string> pressed;  // the shortcuts and button pressed, in order
    std::string opened;                // the way the log says opened the chat
  };
  const Case cases[] = {
      {"letter moved, page matching by character", true, PageMatches::character, {kByCharacter},
       "Ctrl+Alt+C pressed by its character"},
      {"letter moved, page matching by place", true, PageMatches::place, {kByCharacter, kAtUsPlace},
       "Ctrl+Alt+C pressed at its place on the US layout"},
      {"letter moved, page ignoring the shortcut", true, PageMatches::nothing,
       {kByCharacter, kAtUsPlace, kChatButton}, "its 'Chat with everyone' button"},
      // On the US layout the key of "c" is at its US place: pressed once.
      {"US layout, page matching by place", false, PageMatches::place, {kByCharacter},
       "Ctrl+Alt+C pressed by its character"},
      {"US layout, page ignoring the shortcut", false, PageMatches::nothing, {kByCharacter, kChatButton},
       "its 'Chat with everyone' button"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Meeting m(meetClosedChatScene(false));
    m.t.desktop().keyboard().setLettersOffUsPlaces(c.lettersMoved);
    ChatApp app(m.t, 401, {"input"}, {"key 401 Return"});
    // The key a page matching by place takes: where the US layout has "c".
    const std::string placeKey = c.lettersMoved ? kAtUsPlace : kByCharacter;
    std::vector<std::string> pressed;
    app.onAction = [&](const std::string& action) {
      if (action != kByCharacter && action != kAtUsPlace && action != kChatButton) return;
      pressed.push_back(action);
      const bool opens = action == kChatButton || (c.page == PageMatches::character && action == kByCharacter) ||
                         (c.page == PageMatches::place && action == placeKey);
      if (opens) m.t.desktop().accessibility().setAttribute(401, "panel", "AXDescription", "Side panel");
    };

    EXPECT_EQ(m.sender.sendChatMessageAttempt("Recording in progress", "google_meet_chromium", 401), Attempt::sent);
    EXPECT_EQ(app.received, (std::vector<std::string>{"Recording in progress"}));
    EXPECT_EQ(pressed, c.pressed);
    const auto log = m.t.logged("ChatSender");
    EXPECT_NE(std::find(log.begin(), log.end(), "ChatSender: Google Meet chat opened with " + c.opened), log.end());
  }
}

// A chat that nothing opens fails the attempt with one line saying so, each
// way tried once.
TEST(MeetChatOpeningTest, AChatNothingOpensFailsTheAttemptAfterEachWayOnce) {
  Meeting m(meetClosedChatScene(false));
  m.t.desktop().keyboard().setLettersOffUsPlaces(true);
  ChatApp app(m.t, 401, {"input"}, {"key 401 Return"});
  EXPECT_EQ(m.sender.sendChatMessageAttempt("Recording in progress", "google_meet_chromium", 401), Attempt::failed);
  const auto actions = m.t.desktop().actions();
  for (const std::string& way : {kByCharacter, kAtUsPlace, kChatButton}) {
    EXPECT_EQ(std::count(actions.begin(), actions.end(), way), 1) << way;
  }
  EXPECT_TRUE(m.t.desktop().keyboard().typedTexts().empty());
  EXPECT_EQ(m.t.logged("ChatSender").back(), "ChatSender: Could not find chat input field for PID 401");
}

// Meet's chat shortcut is the message's first key, and the window it went
// into takes every later key of the message. The page focuses its chat
// input as the chat opens; the user clicks into their draft in another
// window of the browser just as the select-all goes: it is not posted, no
// key of the message reaches the draft, and the log names the shortcut's
// keys as pressed.
TEST(MeetChatOpeningTest, TheKeysAfterTheChatShortcutGoOnlyIntoTheWindowItWentInto) {
  Meeting m(meetClosedChatScene(false));
  ChatApp app(m.t, 401, {"input"}, {"key 401 Return"});
  auto& trees = m.t.desktop().accessibility();
  // The Meet window has the keyboard (its address bar), the chat closed.
  trees.setFocus(401, "search");
  app.onAction = [&](const std::string& action) {
    if (action != kByCharacter) return;
    trees.setAttribute(401, "panel", "AXDescription", "Side panel");
    trees.setFocus(401, "input");
    app.userActsAsNextChordPosted([&] { trees.setFocus(401, "draft"); });
  };

  EXPECT_EQ(m.sender.sendChatMessageAttempt("Recording in progress", "google_meet_chromium", 401), Attempt::failed);
  EXPECT_EQ(app.chordAct, nullptr) << "the user never got to act";
  // The page took the shortcut; nothing else reached anything but the
  // chat input.
  EXPECT_EQ(app.keysElsewhere, std::vector<std::string>{"control+option+c"});
  EXPECT_EQ(trees.text(401, "draft"), kDraft);
  EXPECT_TRUE(app.received.empty());
  const auto log = m.t.logged("ChatSender");
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "ChatSender: Opening Google Meet chat with its Ctrl+Alt+C shortcut (targeting PID 401)"),
            log.end());
}

}  // namespace
}  // namespace plenum::test
