// The chats that take the message as typed keys, Teams and Meet: where the
// keys land, what reaches the meeting, what counts as sent and what stays in
// the composer when typing is cut short, the message has several lines, or
// an earlier message stayed behind. And Meet's picture-in-picture chat, sent
// by the same rules.
#include "chat_test_support.h"

namespace plenum::test {
namespace {

using Attempt = ChatSender::Attempt;
using Result = ChatSender::ChatSendResult;

struct KeyedChat {
  std::string_view name;
  std::string scene;
  std::string_view platform;
  int pid;
  std::string input;
  std::vector<std::string> sendKeys;  // Teams sends on Return as on its shortcut
  std::vector<std::string> sendButton;  // the actions that press its Send button
  friend void PrintTo(const KeyedChat& chat, std::ostream* out) { *out << chat.name; }
};

constexpr int kEditorPid = 900;

class KeyedChatTest : public ::testing::TestWithParam<KeyedChat> {
 protected:
  KeyedChatTest()
      : meeting(GetParam().scene), app(meeting.t, GetParam().pid, {GetParam().input}, GetParam().sendKeys) {
    meeting.t.desktop().launch({.pid = kEditorPid, .bundleIdentifier = "org.example.Editor", .name = "Editor"});
  }
  Attempt attempt(const std::string& message) {
    return meeting.sender.sendChatMessageAttempt(message, GetParam().platform, GetParam().pid);
  }
  Result series(const std::string& message) {
    int pid = GetParam().pid;
    return meeting.sender.sendChatMessageWithRetry(message, GetParam().platform, [pid] { return pid; }).result;
  }
  std::string composer() { return textOf(GetParam().input); }
  std::string draft() { return textOf("draft"); }
  std::string textOf(std::string_view id) {
    return meeting.t.desktop().accessibility().text(GetParam().pid, id).value_or("<none>");
  }
  platform::sim::AXTrees& trees() { return meeting.t.desktop().accessibility(); }
  // The user's own text takes only keys: what we typed stays unless replaced
  // by keys.
  void composerRefusesValueWrites() {
    trees().refuseWrites(GetParam().pid, GetParam().input, "AXValue", platform::AXError::cannotComplete);
  }
  std::size_t keysPosted() {
    auto actions = meeting.t.desktop().actions();
    const std::string prefix = "key " + std::to_string(GetParam().pid) + " ";
    return std::count_if(actions.begin(), actions.end(), [&](const auto& a) { return a.starts_with(prefix); });
  }

  // A failed attempt at `message` leaves a part of it in the input; then
  // `keyboard`
  // makes every chord fail as it would arrive changed or cannot be pressed.
  // The text is selected through accessibility, the Send button sends, and
  // the message leaves as written, once, each key of ours starting with
  // `keysStartWith`.
  void leavesOnceOverOurLeftoverWithoutChords(const std::string& message, const std::function<void()>& keyboard,
                                              const std::string& keysStartWith) {
    composerRefusesValueWrites();
    app.userActsAfterTyping(5, [&] { meeting.t.desktop().bringToFront(kEditorPid); });
    EXPECT_EQ(attempt(message), Attempt::failed);
    ASSERT_EQ(composer(), "Recor");
    meeting.t.desktop().bringToFront(GetParam().pid);

    keyboard();
    app.triggers.insert(app.triggers.end(), GetParam().sendButton.begin(), GetParam().sendButton.end());
    const auto before = meeting.t.desktop().actions().size();
    EXPECT_EQ(series(message), Result::sent);
    EXPECT_EQ(app.received, (std::vector<std::string>{message}));
    EXPECT_TRUE(app.keysElsewhere.empty());
    const auto actions = meeting.t.desktop().actions();
    const std::string keys = "key " + std::to_string(GetParam().pid) + " ";
    for (auto action = actions.begin() + static_cast<std::ptrdiff_t>(before); action != actions.end(); ++action) {
      if (action->starts_with(keys)) {
        EXPECT_TRUE(action->starts_with(keys + keysStartWith)) << *action;
      }
    }
  }

  Meeting meeting;
  ChatApp app;
};

TEST_P(KeyedChatTest, FocusTakenAwayBeforeTheMessageLeftSendsNothingAndLeavesNoTextOfOurs) {
  const std::string message = "Recording in progress\nNotes follow";
  const std::size_t characters = message.size() - 1;  // the line break goes as Shift+Return
  struct Place {
    const char* what;
    std::function<void()> moveFocus;
  };
  const Place places[] = {
      {"another application", [&] { meeting.t.desktop().bringToFront(kEditorPid); }},
      {"another window of the program", [&] { trees().setFocus(GetParam().pid, "draft"); }},
  };
  struct Moment {
    const char* what;
    std::optional<std::size_t> afterCharacters;  // nullopt: before the select-all
  };
  const Moment moments[] = {{"before the select-all", std::nullopt},
                            {"mid-typing", 5},
                            {"between the lines", message.find('\n')},
                            {"once all is typed, before the send key", characters}};
  for (const auto& place : places) {
    for (const auto& moment : moments) {
      SCOPED_TRACE(std::string(place.what) + ", " + moment.what);
      app.received.clear();
      app.keysElsewhere.clear();
      trees().setText(GetParam().pid, "draft", std::string(kDraft), {0, 0});
      // The product puts the focus into the chat input itself.
      trees().setFocus(GetParam().pid, "search");
      if (moment.afterCharacters) {
        app.userActsAfterTyping(*moment.afterCharacters, place.moveFocus);
      } else {
        app.userActsOnceFocused(place.moveFocus);
      }
      EXPECT_EQ(attempt(message), Attempt::failed);
      EXPECT_EQ(app.userAct, nullptr) << "the user never got to act";
      EXPECT_TRUE(app.keysElsewhere.empty()) << app.keysElsewhere.front();
      EXPECT_EQ(draft(), kDraft);
      EXPECT_EQ(composer(), "");
      EXPECT_TRUE(app.received.empty());

      // The next attempt brings the meeting's chat forward again and sends
      // the message whole.
      EXPECT_EQ(series(message), Result::sent);
      EXPECT_EQ(app.received, (std::vector<std::string>{message}));
      EXPECT_EQ(composer(), "");
      EXPECT_EQ(draft(), kDraft);
    }
  }
}

// The keyboard follows windows, not the fields inside one: when the user
// clicks into another field of the chat's window (the search, the browser's
// address bar) in the middle of a long line, the keys stop within a short
// run, the attempt takes its own text back out of the chat input, and
// nothing is sent.
TEST_P(KeyedChatTest, TheFocusMovedToAnotherFieldOfTheWindowMidLineTakesAtMostOneShortRun) {
  const std::string line =
      "This meeting is recorded and transcribed so that everyone can read the notes afterwards, as agreed";
  const std::size_t before = 30;
  app.userActsAfterTyping(before, [&] { trees().setFocus(GetParam().pid, "search"); });
  EXPECT_EQ(attempt(line + "\nNotes follow"), Attempt::failed);
  EXPECT_EQ(app.userAct, nullptr) << "the user never got to act";
  const std::string strayed = textOf("search");
  EXPECT_TRUE(line.substr(before).starts_with(strayed)) << strayed;
  EXPECT_LE(strayed.size(), 24u) << strayed;
  EXPECT_EQ(app.keysElsewhere.size(), strayed.size());
  EXPECT_EQ(composer(), "");
  EXPECT_TRUE(app.received.empty());
  const auto lines = meeting.t.logged("ChatSender");
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "ChatSender: The chat input does not have the keyboard focus - stopping before a key reaches "
                       "another window"),
            1);
}

TEST_P(KeyedChatTest, OurTextTheComposerWouldNotGiveBackIsReplacedNextTimeButNotOnceTheUserEditedIt) {
  composerRefusesValueWrites();
  auto toEditor = [&] { meeting.t.desktop().bringToFront(kEditorPid); };
  app.userActsAfterTyping(5, toEditor);
  EXPECT_EQ(attempt("Recording in progress"), Attempt::failed);
  EXPECT_EQ(composer(), "Recor");
  EXPECT_EQ(meeting.t.logged("ChatSender").back(),
            "ChatSender: Could not take our unsent text back out of the chat input - the next attempt replaces it");

  EXPECT_EQ(series("Recording in progress"), Result::sent);
  EXPECT_EQ(app.received, (std::vector<std::string>{"Recording in progress"}));

  // Cut short again; then the user makes the text their own.
  app.userActsAfterTyping(5, toEditor);
  EXPECT_EQ(attempt("Recording in progress"), Attempt::failed);
  trees().setText(GetParam().pid, GetParam().input, "Recorded already?", {17, 0});
  meeting.t.desktop().bringToFront(GetParam().pid);
  EXPECT_EQ(attempt("Recording in progress"), Attempt::stopped);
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

// A control character would act as a key (a Tab moves the focus on to the
// page's next control, which the next space presses; the keyboard refuses
// to type one): it goes in as a space,
// and the log tells of each one once, however many attempts the send takes
// (here two: the user's click into their draft cuts the first short).
TEST_P(KeyedChatTest, AControlCharacterGoesInAsASpaceNeverAsAKey) {
  struct Case {
    std::string message;
    std::string sent;
    std::vector<std::string> controls;
  };
  const Case cases[] = {
      {"Recording\tin progress", "Recording in progress", {"U+0009"}},
      {"Recording in progress\x1b now", "Recording in progress  now", {"U+001B"}},
      {"Recording\xc2\x85in\tprogress\x7f\tnow", "Recording in progress  now", {"U+0085", "U+0009", "U+007F"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    app.received.clear();
    app.keysElsewhere.clear();
    const auto logged = meeting.t.logged("ChatSender").size();
    app.userActsAfterTyping(5, [&] { trees().setFocus(GetParam().pid, "draft"); });
    EXPECT_EQ(series(c.message), Result::sent);
    EXPECT_EQ(app.userAct, nullptr) << "the user never got to act";
    EXPECT_EQ(app.received, (std::vector<std::string>{c.sent}));
    EXPECT_TRUE(app.keysElsewhere.empty()) << app.keysElsewhere.front();
    EXPECT_EQ(composer(), "");
    EXPECT_EQ(draft(), kDraft);
    std::vector<std::string> warned;
    const auto lines = meeting.t.logged("ChatSender");
    for (auto line = lines.begin() + logged; line != lines.end(); ++line) {
      if (line->find("control character") != std::string::npos) warned.push_back(*line);
    }
    std::vector<std::string> expected;
    for (const auto& control : c.controls) {
      expected.push_back("ChatSender: The message holds the control character " + control +
                         ", which would act as a key - it goes in as a space");
    }
    EXPECT_EQ(warned, expected);
  }
}

TEST_P(KeyedChatTest, AMessageIsSentOnlyOnceTheInputTypedIntoIsReadWithoutIt) {
  const std::string message = "Recording in progress";
  struct Case {
    const char* what;
    std::function<void()> insteadOfSending;
  };
  const Case cases[] = {
      // The input is still there, still holding the message; the program's
      // other composer, in another window, is empty of it.
      {"the chat's window is minimised",
       [&] { trees().setAttribute(GetParam().pid, "window", "AXMinimized", true); }},
      {"the input goes away", [&] { trees().remove(GetParam().pid, GetParam().input); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app.insteadOfSending = c.insteadOfSending;
    EXPECT_EQ(attempt(message), Attempt::unconfirmed);
    EXPECT_TRUE(app.received.empty());
    trees().setAttribute(GetParam().pid, "window", "AXMinimized", false);
  }
}

TEST_P(KeyedChatTest, OurTextLeftInTheInputIsReplacedByTheNextMessageButNeverTheUsersText) {
  const std::string next = "Recording in progress";
  // A message not seen leaving stays in the input. One the editor changed
  // as it was typed (into text that is no longer the message), in an input
  // that takes no value through accessibility, goes out with keys.
  struct Case {
    const char* what;
    std::string message;
    Attempt outcome;
    std::string left;
  };
  const Case cases[] = {
      {"a message not seen leaving", "Notes follow", Attempt::unconfirmed, "Notes follow"},
      {"a message the editor changed", "Notes -- soon", Attempt::failed, ""},
  };
  composerRefusesValueWrites();
  app.autoformatsDashes = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app.received.clear();
    app.stuck = c.outcome == Attempt::unconfirmed;
    EXPECT_EQ(attempt(c.message), c.outcome);
    EXPECT_EQ(composer(), c.left);
    app.stuck = false;
    EXPECT_EQ(attempt(next), Attempt::sent);
    EXPECT_EQ(app.received, (std::vector<std::string>{next}));

    // Once the user edited what was left, it is theirs.
    app.stuck = c.outcome == Attempt::unconfirmed;
    EXPECT_EQ(attempt(c.message), c.outcome);
    app.stuck = false;
    trees().setText(GetParam().pid, GetParam().input, c.left + "?", {1 << 20, 0});
    EXPECT_EQ(attempt(next), Attempt::stopped);
    EXPECT_EQ(composer(), c.left + "?");
    EXPECT_EQ(app.received, (std::vector<std::string>{next}));
    trees().setText(GetParam().pid, GetParam().input, "", {0, 0});
  }
}

TEST_P(KeyedChatTest, AnEmptyMessageNeverPressesTheSendKeyOverALeftover) {
  composerRefusesValueWrites();
  app.userActsAfterTyping(5, [&] { meeting.t.desktop().bringToFront(kEditorPid); });
  EXPECT_EQ(attempt("Recording in progress"), Attempt::failed);
  ASSERT_EQ(composer(), "Recor");
  for (const std::string message : {"", " \n "}) {
    meeting.t.desktop().bringToFront(GetParam().pid);
    const auto keysBefore = keysPosted();
    EXPECT_EQ(series(message), Result::refused);
    EXPECT_EQ(keysPosted(), keysBefore);
    EXPECT_EQ(composer(), "Recor");
    EXPECT_TRUE(app.received.empty());
    EXPECT_EQ(meeting.t.logged("ChatSender").back(), "ChatSender: The message is empty - nothing to send");
  }
}

TEST_P(KeyedChatTest, KeysMappedForTypingAreGivenBackOnceTheMessageIsSeenAndAfterEveryAttempt) {
  // The simulated keyboard lacks every key beyond ASCII.
  const std::string message = "Caf\u00e9 \u2014 notes";
  const std::vector<std::string> mapped = {"\u00e9", "\u2014"};
  struct Case {
    const char* what;
    std::function<void()> setUp;
    Attempt outcome;
  };
  const Case cases[] = {
      {"sent", [] {}, Attempt::sent},
      {"not seen leaving", [&] { app.stuck = true; }, Attempt::unconfirmed},
      {"cut short",
       [&] { app.userActsAfterTyping(5, [&] { trees().setFocus(GetParam().pid, "draft"); }); },
       Attempt::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app.mappedAtSendKey.reset();
    app.mappedAtLastCharacter.clear();
    app.stuck = false;
    c.setUp();
    EXPECT_EQ(attempt(message), c.outcome);
    // Held while the text was typed, all mapped before its first key ...
    EXPECT_EQ(app.mappedAtLastCharacter, mapped);
    // ... given back once it was seen whole, before the send key ...
    if (c.outcome != Attempt::failed) {
      ASSERT_TRUE(app.mappedAtSendKey);
      EXPECT_TRUE(app.mappedAtSendKey->empty());
    }
    // ... and none left after the attempt.
    EXPECT_TRUE(meeting.t.desktop().keyboard().mappedTypingKeys().empty());
    trees().setText(GetParam().pid, GetParam().input, "", {0, 0});
  }
}

// The keyboard has fewer keys to map for characters it lacks than the
// message needs: it goes in runs, and leaves whole, once.
TEST_P(KeyedChatTest, AMessageNeedingMoreMappedKeysThanTheKeyboardHasLeavesWhole) {
  meeting.t.desktop().keyboard().setSpareKeys(2);
  const std::string message = "Caf\u00e9 \u2014 na\u00efve\nGr\u00fc\u00dfe \u0436 ok";
  EXPECT_EQ(series(message), Result::sent);
  EXPECT_EQ(app.received, (std::vector<std::string>{message}));
  EXPECT_TRUE(app.keysElsewhere.empty());
  // Three runs ("Caf\u00e9 \u2014 na", "\u00efve\nGr\u00fc", "\u00dfe \u0436 ok"),
  // the keys of each given back once it was seen in the composer.
  EXPECT_EQ(meeting.t.desktop().keyboard().typingKeyReleases(), 3u);
  EXPECT_TRUE(meeting.t.desktop().keyboard().mappedTypingKeys().empty());
}

// A busy window (Chromium) reads the map late: the first key typed on keys
// just mapped types nothing, or the character the key held before they were
// given back. The message still leaves whole, once, at the first attempt,
// each such character taken out and typed again; a window that never reads
// the map gets nothing sent and our text taken back.
TEST_P(KeyedChatTest, AWindowThatReadsNewKeysLateGetsTheMessageExactlyOnce) {
  meeting.t.desktop().keyboard().setSpareKeys(2);
  const std::string message = "Caf\u00e9 \u2014 na\u00efve\nGr\u00fc\u00dfe \u0436 ok";
  const std::string retyped =
      "ChatSender: A character typed on a key just mapped for it did not arrive as typed (the window still read the "
      "keyboard map as it was) - typing it again";
  const auto logged = [&](const std::string& line) {
    const auto lines = meeting.t.logged("ChatSender");
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  };
  // Late twice for the first run's new keys (nothing came) and once for
  // the second's (the character the key held before came).
  meeting.t.desktop().keyboard().setKeyMapsReadLate(3);
  EXPECT_EQ(attempt(message), Attempt::sent);
  EXPECT_EQ(app.received, (std::vector<std::string>{message}));
  EXPECT_EQ(logged(retyped), 3u);
  EXPECT_EQ(composer(), "");

  app.received.clear();
  meeting.t.desktop().keyboard().setKeyMapsReadLate(1000);
  EXPECT_EQ(attempt(message), Attempt::failed);
  EXPECT_TRUE(app.received.empty());
  EXPECT_EQ(logged("ChatSender: A character typed on a key just mapped for it never arrived in the chat input"), 1u);
  EXPECT_EQ(composer(), "");
  EXPECT_TRUE(meeting.t.desktop().keyboard().mappedTypingKeys().empty());
}

// A retry types over what an earlier attempt left in the input only once
// all of it is seen selected, by select-all or else through accessibility:
// typed over a part, the message would go into the middle of the leftover
// and leave with it.
TEST_P(KeyedChatTest, ARetryTypesOnlyOverOurLeftoverWhollySelected) {
  const std::string message = "Recording in progress";
  composerRefusesValueWrites();
  app.userActsAfterTyping(5, [&] { meeting.t.desktop().bringToFront(kEditorPid); });
  EXPECT_EQ(attempt(message), Attempt::failed);
  ASSERT_EQ(composer(), "Recor");
  meeting.t.desktop().bringToFront(GetParam().pid);
  struct Case {
    const char* what;
    platform::AXRange selectedByKey;
    bool selectableThroughAccessibility;
    Attempt outcome;
  };
  const Case cases[] = {
      {"a part selected, and no more through accessibility", {0, 2}, false, Attempt::failed},
      {"nothing selected, and no more through accessibility", {5, 0}, false, Attempt::failed},
      {"a part selected, the rest through accessibility", {0, 2}, true, Attempt::sent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.selectAllSelects = c.selectedByKey;
    trees().refuseWrites(GetParam().pid, GetParam().input, "AXSelectedTextRange",
                         c.selectableThroughAccessibility ? std::nullopt
                                                          : std::optional(platform::AXError::cannotComplete));
    EXPECT_EQ(attempt(message), c.outcome);
    if (c.outcome == Attempt::sent) {
      EXPECT_EQ(app.received, (std::vector<std::string>{message}));
      continue;
    }
    EXPECT_EQ(composer(), "Recor");
    EXPECT_TRUE(app.received.empty());
    const auto lines = meeting.t.logged("ChatSender");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "ChatSender: The chat input's text is not ours or not wholly selected after select-all - not "
                        "typing over it"),
              lines.end());
  }
}

// Return seen with a locked Shift is a line break: the send key puts one
// into the message instead of sending it. The Send button must not then
// send the message with it: the attempt takes its text back, and the next
// one sends with the Send button, the message as written, once.
TEST_P(KeyedChatTest, ASendKeyThatPutsALineBreakInSendsNothingAndTheSendButtonSendsTheMessage) {
  const std::string message = "Recording in progress\nNotes follow";
  app.triggers.insert(app.triggers.end(), GetParam().sendButton.begin(), GetParam().sendButton.end());
  app.sendKeyBreaksLine = true;
  EXPECT_EQ(attempt(message), Attempt::failed);
  EXPECT_TRUE(app.received.empty());
  EXPECT_EQ(composer(), "");
  const auto lines = meeting.t.logged("ChatSender");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "ChatSender: The send key changed the message in the chat input instead of sending it - taking "
                      "it back; the Send button sends from now on"),
            lines.end());

  EXPECT_EQ(series(message), Result::sent);
  EXPECT_EQ(app.received, (std::vector<std::string>{message}));
  EXPECT_EQ(composer(), "");
}

// An application that reads a click's release late (Chromium, right after
// the keys mapped for a message were given back) takes it wherever the
// pointer is by then: the pointer stays on the Send button until the
// message is seen leaving, and only then goes back where the user had it.
TEST_P(KeyedChatTest, ASendButtonThatReadsItsReleaseLateGetsTheClickAndThePointerGoesBackAfter) {
  const std::string message = "Recording in progress\nNotes follow";
  app.triggers.insert(app.triggers.end(), GetParam().sendButton.begin(), GetParam().sendButton.end());
  app.sendKeyBreaksLine = true;
  app.readsReleasesLate = true;
  auto& devices = meeting.t.desktop().devices();
  const platform::AXPoint usersPointer{3, 7};
  devices.setPointerLocation(usersPointer);

  EXPECT_EQ(series(message), Result::sent);
  EXPECT_EQ(app.received, (std::vector<std::string>{message}));
  const auto actions = meeting.t.desktop().actions();
  EXPECT_EQ(std::count(actions.begin(), actions.end(), GetParam().sendButton.front()), 1);
  EXPECT_EQ(devices.pointerLocation(), usersPointer);
}

// With Shift locked (Shift Lock) every key reaches the chat with Shift:
// select-all and the send key would arrive as other keys, and the keyboard
// refuses them. On a keyboard where no key gives Control without switching
// the layout group, they cannot be pressed at all. Either way the text is
// selected through accessibility, the Send button sends, and the message
// (over a leftover of ours) leaves as written, once.
TEST_P(KeyedChatTest, WithShiftLockedNoKeyArrivesChangedAndTheMessageLeavesOnce) {
  leavesOnceOverOurLeftoverWithoutChords("Recording in progress\nNotes follow",
                                         [&] { meeting.t.desktop().keyboard().setShiftLocked(true); }, "shift+");
}

TEST_P(KeyedChatTest, WhereNoKeyGivesControlTheMessageLeavesOnce) {
  leavesOnceOverOurLeftoverWithoutChords(
      "Recording in progress\nNotes follow",
      [&] { meeting.t.desktop().keyboard().setModifiersWithoutKeys(platform::modifier::command); }, "");
}

// A browser's input reads as focused in its own window while another window
// of the browser has the keyboard: every key of a message goes only into
// the window its keys began in, or nowhere. The user clicks into their
// draft in another window of the program just as a key of ours goes, after
// the input was read focused: that key is not posted. Cut between two
// lines, the attempt takes its text back; at the send key, the Send button
// of the chat's window sends the message.
TEST_P(KeyedChatTest, NoKeyOfAMessageReachesAnotherWindowFocusedJustBeforeIt) {
  const std::string message = "Recording in progress\nNotes follow";
  app.triggers.insert(app.triggers.end(), GetParam().sendButton.begin(), GetParam().sendButton.end());
  struct Case {
    const char* key;
    std::size_t afterCharacters;
    Attempt outcome;
    std::vector<std::string> received;
  };
  const Case cases[] = {
      {"the line break's Shift+Return", message.find('\n'), Attempt::failed, {}},
      {"the send key", message.size() - 1, Attempt::sent, {message}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    app.received.clear();
    trees().setText(GetParam().pid, "draft", std::string(kDraft), {0, 0});
    app.userActsAfterTyping(c.afterCharacters, [&] {
      app.userActsAsNextChordPosted([&] { trees().setFocus(GetParam().pid, "draft"); });
    });
    EXPECT_EQ(attempt(message), c.outcome);
    EXPECT_EQ(app.chordAct, nullptr) << "the user never got to act";
    EXPECT_TRUE(app.keysElsewhere.empty()) << app.keysElsewhere.front();
    EXPECT_EQ(draft(), kDraft);
    EXPECT_EQ(app.received, c.received);
    EXPECT_EQ(composer(), "");
  }
}

// The send key did not send, and the user typed into the chat input while
// the message was awaited: their text is not ours to take back. It stays,
// with the message, the attempt stops the series saying so, and another
// one types nothing over it.
TEST_P(KeyedChatTest, WhatTheUserTypesAfterTheSendKeyStays) {
  const std::string message = "Recording in progress";
  struct Case {
    const char* what;
    bool keyBreaksLine;
    std::string typed;
  };
  const Case cases[] = {
      {"the key did nothing", false, " thanks"},
      {"the key put a line break in", true, "thanks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string left = message + (c.keyBreaksLine ? "\n" : "") + c.typed;
    app.sendKeyBreaksLine = c.keyBreaksLine;
    app.insteadOfSending = [&] { trees().pasteIntoFocus(c.typed); };
    EXPECT_EQ(attempt(message), Attempt::stopped);
    EXPECT_EQ(composer(), left);
    const auto lines = meeting.t.logged("ChatSender");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "ChatSender: The chat input changed after the send key beyond a line break - leaving its text "
                        "as it is; the message was not sent"),
              lines.end());

    app.insteadOfSending = nullptr;
    app.sendKeyBreaksLine = false;
    EXPECT_EQ(attempt(message), Attempt::stopped);
    EXPECT_EQ(composer(), left);
    EXPECT_TRUE(app.received.empty());
    trees().setText(GetParam().pid, GetParam().input, "", {0, 0});
  }
}

// A failure that every further attempt would repeat ends the series at
// once, its reason in the last log line, the input as the user has it: the
// user's own text in the chat input (read before the input is focused or
// clicked, which would move their caret), or a line break whose Shift no
// key gives any more (the user switched to such a layout as the message was
// typed: our text is taken back).
TEST_P(KeyedChatTest, AFailureEveryAttemptWouldRepeatEndsTheSeriesAtOnce) {
  const std::string message = "Recording in progress\nNotes follow";
  const std::string usersText = "Thanks all, one question";
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::string reason;
    std::string left;  // in the chat input afterwards
  };
  const Case cases[] = {
      {"the user's text in the input",
       [&] { trees().setText(GetParam().pid, GetParam().input, usersText, {7, 0}); },
       "The chat input holds text of the user's", usersText},
      {"no key gives Shift from the first line break on",
       [&] {
         app.userActsAfterTyping(message.find('\n'), [&] {
           meeting.t.desktop().keyboard().setModifiersWithoutKeys(platform::modifier::shift);
         });
       },
       "Its line breaks (Shift+Return) cannot be pressed: No key of this keyboard gives a modifier of shift+Return "
       "without switching the layout group; no key was posted",
       ""},
  };
  const std::string platform(GetParam().platform);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& desktop = meeting.t.desktop();
    const auto actionsBefore = desktop.actions().size();
    c.setUp();
    EXPECT_EQ(series(message), Result::stopped);
    EXPECT_EQ(composer(), c.left);
    EXPECT_TRUE(app.received.empty());
    EXPECT_EQ(meeting.t.logged("ChatSender").back(),
              "ChatSender: Stopped retrying " + platform + " message after 1 attempt(s): stopped - " + c.reason);
    if (c.left.empty()) continue;
    // Nothing moved the caret of the user typing there.
    const auto actions = desktop.actions();
    for (auto action = actions.begin() + static_cast<std::ptrdiff_t>(actionsBefore); action != actions.end();
         ++action) {
      EXPECT_FALSE(action->starts_with("pointer ")) << *action;
      EXPECT_NE(*action, "ax set AXFocused " + GetParam().input);
    }
    trees().setText(GetParam().pid, GetParam().input, "", {0, 0});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chats, KeyedChatTest,
    ::testing::Values(
        KeyedChat{"Teams", std::string(kTeamsChat), "teams", 301, "composer",
                  {"key 301 command+Return", "key 301 Return"},
                  {"pointer release 650,520", "ax perform AXPress send"}},
        KeyedChat{"Meet", kMeetBrowser, "google_meet", 401, "input", {"key 401 Return"},
                  {"pointer release 760,520", "ax perform AXPress send"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Meet's Send button scrolled out of its side panel keeps its box, where
// the page shows its Leave call button: a pointer click there would leave
// the call. The Send button is scrolled into view and clicked where it then
// shows, or pressed through its accessibility action where it cannot be
// scrolled or the page does not tell what it shows. The message leaves
// once, and Leave call never gets a click.
TEST(ChatSenderMeetTest, ASendButtonScrolledOutOfItsPanelIsNeverClickedWhereAnotherButtonShows) {
  const std::string message = "Recording in progress";
  const std::string sendButton = R"({"id": "send", "role": "AXButton", "actions": ["AXPress"],)";
  const std::string window = R"("windowId": 41,)";
  const std::string panelEnd = R"("AXSize": {"width": 40, "height": 40}}}]})";
  const std::string leave = R"(,
       {"id": "leave", "role": "AXButton", "actions": ["AXPress"],
        "attributes": {"AXDescription": "Leave call", "AXPosition": {"x": 700, "y": 480},
                       "AXSize": {"width": 100, "height": 80}}})";
  auto inLeave = [](platform::AXPoint p) { return p.x >= 700 && p.x < 800 && p.y >= 480 && p.y < 560; };
  struct Case {
    const char* what;
    bool scrolls;
    bool pageTells;
    std::vector<platform::AXPoint> clicks;
  };
  const Case cases[] = {
      {"scrolled into view, then clicked there", true, true, {{760, 460}}},
      {"not scrollable: pressed through accessibility", false, true, {}},
      {"what the page shows is not told: pressed through accessibility", true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string scene = kMeetBrowser;
    scene.insert(scene.find(panelEnd) + panelEnd.size(), leave);
    if (c.scrolls) {
      scene.replace(scene.find(sendButton), sendButton.size(),
                    R"({"id": "send", "role": "AXButton", "actions": ["AXPress", "AXScrollToVisible"],)");
    }
    if (!c.pageTells) {
      scene.insert(scene.find(window) + window.size(), R"( "errors": {"$elementAtPosition": "notImplemented"},)");
    }
    Meeting m(scene);
    ChatApp app(m.t, 401, {"input"}, {"key 401 Return", "pointer release 760,460", "ax perform AXPress send"});
    app.sendKeyBreaksLine = true;
    // Scrolled, the Send button shows above Leave call.
    auto chat = m.t.sleeper->onPause;
    m.t.sleeper->onPause = [&m, chat] {
      auto actions = m.t.desktop().actions();
      if (std::find(actions.begin(), actions.end(), "ax perform AXScrollToVisible send") != actions.end()) {
        m.t.desktop().accessibility().setAttribute(401, "send", "AXPosition", platform::AXPoint{740, 440});
      }
      chat();
    };

    const ChatSender::ChatSendResult result =
        m.sender.sendChatMessageWithRetry(message, "google_meet", [] { return 401; }).result;
    EXPECT_EQ(result, Result::sent);
    EXPECT_EQ(app.received, (std::vector<std::string>{message}));
    auto& devices = m.t.desktop().devices();
    std::vector<platform::AXPoint> sendClicks;
    for (const auto& press : devices.presses()) {
      EXPECT_FALSE(inLeave(press)) << "a press at " << press.x << "," << press.y << " went to Leave call";
      if (press.x >= 700) sendClicks.push_back(press);
    }
    for (const auto& release : devices.releases()) {
      EXPECT_FALSE(inLeave(release)) << "a release at " << release.x << "," << release.y << " went to Leave call";
    }
    EXPECT_EQ(sendClicks, c.clicks);
    for (const auto& action : m.t.desktop().actions()) EXPECT_EQ(action.find("leave"), std::string::npos) << action;
  }
}

// The picture-in-picture chat takes the message as its value, and sends it
// by the composer's rules: the message must be seen in the input, the Return
// key must go through to it, and it counts as sent only once that input is
// read without it. Whatever the full window then does, the meeting gets the
// message at most once.
TEST(ChatSenderMeetTest, ThePictureInPictureChatSendsByTheSameRules) {
  const std::string message = "Recording in progress";
  struct Case {
    const char* what;
    std::function<void(Meeting&, ChatApp&)> setUp;
    Attempt outcome;
    std::vector<std::string> sentFrom;
  };
  const Case cases[] = {
      {"the chat takes it", [](Meeting&, ChatApp&) {}, Attempt::sent, {"pipInput"}},
      {"the page ignores the value (the side panel sends it)",
       [](Meeting&, ChatApp& app) { app.ignoreValuesSetIn("pipInput"); }, Attempt::sent, {"input"}},
      {"the pop-out closes instead of sending",
       [](Meeting& m, ChatApp& app) { app.insteadOfSending = [&m] { m.t.desktop().accessibility().remove(401, "pip"); }; },
       Attempt::unconfirmed, {}},
      {"the Return key cannot be posted",
       [](Meeting& m, ChatApp&) {
         m.t.desktop().setFailure(platform::sim::operation::postChord, base::Error{"keys.failed", "refused"});
       },
       Attempt::failed, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Meeting m(meetBrowserScene(true));
    ChatApp app(m.t, 401, {"pipInput", "input"}, {"key 401 Return"});
    c.setUp(m, app);
    EXPECT_EQ(m.sender.sendChatMessageAttempt(message, "google_meet", 401), c.outcome);
    EXPECT_EQ(app.sentFrom, c.sentFrom);
    EXPECT_EQ(app.received, std::vector<std::string>(c.sentFrom.size(), message));
    EXPECT_TRUE(app.keysElsewhere.empty());
    if (c.outcome == Attempt::failed) {
      // Nothing went out: nothing of ours stays behind.
      EXPECT_EQ(m.t.desktop().accessibility().text(401, "pipInput"), "");
      EXPECT_EQ(m.t.desktop().accessibility().text(401, "input"), "");
    }
  }
}

}  // namespace
}  // namespace plenum::test
