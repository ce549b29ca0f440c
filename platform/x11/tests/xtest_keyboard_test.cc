// Text typed through XTest into windows of the test on a private Xvfb
// display, read back as toolkits read keys: which window gets it, which
// layout types it, and the keys mapped for characters the layout lacks,
// which stay while windows may still read them and go back afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/child_process.h"
#include "base/manual_scheduler.h"
#include "platform/native/x11_keyboard.h"
#include "testing/desktop_keyboard.h"
#include "testing/desktop_session.h"
#include "testing/wait_until.h"
#include "x11_test_desktop.h"

namespace platform::native {
namespace {

using namespace std::chrono_literals;
using x11test::FullKeyboardMap;
using x11test::keyboardMap;
using ::testing::IsEmpty;
using ::testing::Not;
using x11test::TestWindow;

class XTestKeyboardTest : public ::testing::Test {
 protected:
  // The tests focus their windows themselves, through the X server.
  qmtest::DesktopSession session_{{.windowManager = false}};
  std::shared_ptr<base::ManualScheduler> time_ = std::make_shared<base::ManualScheduler>();
  std::shared_ptr<SyntheticKeyboard> keyboard_ = createX11Keyboard(session_.display(), time_).keyboard;
  const int pid_ = ::getpid();

  const std::string& display() const { return session_.display(); }
  base::Result<std::size_t> type(std::string_view text) { return x11test::typeOn(*keyboard_, pid_, text); }
  // The US layout with no options but `option` (none when empty).
  void useUsLayoutWithOption(const std::string& option) {
    std::vector<std::string> layout{"-layout", "us", "-option", ""};
    if (!option.empty()) layout.insert(layout.end(), {"-option", option});
    x11test::setxkbmap(display(), layout);
  }
  std::vector<unsigned> changedKeys(const x11test::KeyboardMap& before) {
    return x11test::keysChangedSince(display(), before);
  }
};

// The chat types a message line by line; a busy window reads the keyboard
// map only after the last line went out, and still reads every character.
TEST_F(XTestKeyboardTest, LinesArriveWholeInAWindowThatReadsTheMapLateAndTheKeysGoBackOnRelease) {
  TestWindow window(display(), pid_);
  const auto before = keyboardMap(display());
  // No key of the map types "é", "ж" or "ы": each goes in through a spare
  // keycode.
  for (const char* line : {"Hé, ж!\n", "жé ok\n", "ы"}) {
    auto typed = type(line);
    ASSERT_TRUE(typed.ok()) << typed.error().message;
  }
  EXPECT_EQ(window.text(14), U"Hé, ж!\nжé ok\nы");

  keyboard_->releaseTypingKeys();
  EXPECT_THAT(changedKeys(before), IsEmpty()) << "the keys mapped for the text are given back";
  keyboard_->releaseTypingKeys();
  EXPECT_THAT(changedKeys(before), IsEmpty());
}

// The recorder ends through _Exit, where no destructor runs: a process that
// gave back its keys once its text arrived leaves the map as it found it.
TEST_F(XTestKeyboardTest, AProcessThatEndsThroughExitLeavesTheMapAsItFoundIt) {
  const auto before = keyboardMap(display());
  base::ChildProcessSpec spec{.program = XTEST_TYPE_THEN_EXIT_PATH, .arguments = {display(), "Grüße, ж"}};
  spec.timeout = qmtest::kStepLimit;
  auto run = base::ChildProcess::run(spec);
  ASSERT_TRUE(run.ok()) << run.error().message;
  EXPECT_TRUE(run->succeeded()) << run->describeStatus() << " " << run->standardError << " read "
                                << run->standardOutput;
  EXPECT_THAT(changedKeys(before), IsEmpty());
}

TEST_F(XTestKeyboardTest, TextWithACharacterNoKeyCanTypeFailsWithoutTypingAnyOfIt) {
  TestWindow window(display(), pid_);
  FullKeyboardMap full(display());
  ASSERT_GT(full.filled(), 0u);

  auto typed = type("ok ж");
  ASSERT_FALSE(typed.ok()) << "no key can type ж";
  EXPECT_EQ(typed.error().code, "keyboard.unknownKey");
  EXPECT_THAT(typed.error().message, ::testing::HasSubstr("\"ж\" (U+0436) cannot be typed"));
  EXPECT_THAT(typed.error().message, ::testing::HasSubstr("nothing was typed"));

  // A key pressed after the call is the first the window gets.
  x11test::userKey(display(), XK_z, true);
  x11test::userKey(display(), XK_z, false);
  EXPECT_EQ(window.text(1), U"z");
}

// A window reads a change of the map late (Chromium goes on taking keys by
// the map it had): a call maps every key its text lacks in one change
// before its first key, and stops right after the first character on one of
// them, so that the caller sees that character arrive before the rest goes
// on the same map. Keys held from an earlier call are no new keys.
TEST_F(XTestKeyboardTest, ACallMapsTheKeysItsTextLacksFirstAndStopsAfterTheFirstCharacterOnThem) {
  TestWindow window(display(), pid_);
  const auto before = keyboardMap(display());

  auto first = keyboard_->typeTextToProcess(pid_, "ok é ж ß");
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(*first, (TypedText{std::string("ok é").size(), true}));
  EXPECT_EQ(window.text(4), U"ok é");
  EXPECT_EQ(changedKeys(before).size(), 3u) << "the keys for ж and ß were not mapped with the first";

  auto rest = keyboard_->typeTextToProcess(pid_, " ж ß é");
  ASSERT_TRUE(rest.ok()) << rest.error().message;
  EXPECT_EQ(*rest, (TypedText{std::string(" ж ß é").size(), false}));
  EXPECT_EQ(window.text(6), U" ж ß é");
  keyboard_->releaseTypingKeys();
  EXPECT_THAT(changedKeys(before), IsEmpty());
}

// Two spare keycodes, both held by an earlier line that the window may not
// have read yet: a line that needs a third one is typed up to that
// character, and the earlier line still reads right; once the caller has
// seen it and given the keys back, the rest follows.
TEST_F(XTestKeyboardTest, WhenEverySpareKeyIsHeldTypingStopsBeforeTheNextCharacterThatNeedsOne) {
  TestWindow window(display(), pid_);
  FullKeyboardMap full(display(), 2);

  ASSERT_EQ(type("é ж").valueOr(0), std::string("é ж").size());
  auto run = type("aы");
  ASSERT_TRUE(run.ok()) << run.error().message;
  EXPECT_EQ(*run, 1u) << "both spare keys still mean the first line's characters";
  EXPECT_EQ(type("ж").valueOr(0), 2u) << "a character that holds a spare key already needs no other";
  EXPECT_EQ(window.text(5), U"é жaж");

  // Once the caller has seen its text arrive, the keys serve the rest.
  keyboard_->releaseTypingKeys();
  EXPECT_EQ(type("ы").valueOr(0), 2u);
  EXPECT_EQ(window.text(1), U"ы");
}

// A message with more characters the layout lacks than the map has free
// keycodes (every Latin letter, with the Russian layout in use) goes in
// runs: each run is read whole by a window that reads the map only once the
// run is over, the caller sees it arrive and gives the keys back, and the
// map is as before at the end.
TEST_F(XTestKeyboardTest, MoreMissingCharactersThanFreeKeysGoInRunsThatEachArriveWhole) {
  x11test::setxkbmap(display(), {"-layout", "us,ru"});
  x11test::lockGroup(display(), 1);
  TestWindow window(display(), pid_);
  const auto before = keyboardMap(display());
  const std::size_t free = x11test::freeKeycodes(display()).size();
  // Distinct Latin letters, a key each (a letter's two cases share one).
  const std::u32string letters =
      U"abcdefghijklmnopqrstuvwxyzàáâãäåæçèéêëì"
      U"íîïñòóôõöøùúûüý";
  ASSERT_GT(letters.size(), free + 5) << "the test needs more letters than free keycodes";
  const std::u32string text = U"Hi" + letters.substr(0, free + 5);
  const std::string utf8 = x11test::utf8(text);

  std::string_view rest = utf8;
  std::u32string read;
  int runs = 0;
  while (!rest.empty() && runs < 10) {
    auto typed = type(rest);
    ASSERT_TRUE(typed.ok()) << typed.error().message;
    ASSERT_GT(*typed, 0u);
    const std::string run(rest.substr(0, *typed));
    read += window.text(x11test::codePoints(run).size());
    keyboard_->releaseTypingKeys();
    rest.remove_prefix(*typed);
    ++runs;
  }
  EXPECT_GE(runs, 2);
  EXPECT_EQ(read, text);
  EXPECT_THAT(changedKeys(before), IsEmpty());
}

// Caps Lock on, with one layout or two: small and capital letters, on the
// layout and off it, digits and punctuation arrive as written, and Caps Lock
// is still on.
TEST_F(XTestKeyboardTest, WithCapsLockOnTheTextArrivesAsWrittenAndTheLockStays) {
  struct Desktop {
    const char* what;
    const char* layouts;
    unsigned group;
  };
  const std::string text = "Hello World, 2026: caps OFF? [ok] éÉ жЖ ß-— x";
  for (const Desktop& desktop : {Desktop{"one layout", "us", 0}, Desktop{"the second of two layouts", "us,ru", 1}}) {
    SCOPED_TRACE(desktop.what);
    x11test::setxkbmap(display(), {"-layout", desktop.layouts});
    x11test::lockGroup(display(), desktop.group);
    ASSERT_TRUE(qmtest::lockCapsLock(display(), true).ok());
    TestWindow window(display(), pid_);
    const auto before = keyboardMap(display());

    auto typed = type(text);
    ASSERT_TRUE(typed.ok()) << typed.error().message;
    EXPECT_EQ(*typed, text.size());
    EXPECT_EQ(window.text(x11test::codePoints(text).size()), x11test::codePoints(text));
    keyboard_->releaseTypingKeys();
    EXPECT_THAT(changedKeys(before), IsEmpty());
    EXPECT_EQ(qmtest::keyboardLocks(display()).valueOr({}), (qmtest::KeyboardLocks{desktop.group, true}));
  }
}

// A Tab, an Escape or another control character would act on the window as
// a key (move the focus, close a panel): the text is refused before any key.
TEST_F(XTestKeyboardTest, TextWithAControlCharacterOtherThanALineBreakIsRefusedBeforeAnyKey) {
  TestWindow window(display(), pid_);
  for (const std::string& text : std::vector<std::string>{"ok\tgo", "ok\x1b", std::string("ok\0go", 5), "ok\x7f", "ok\u0085"}) {
    SCOPED_TRACE(text);
    auto typed = type(text);
    ASSERT_FALSE(typed.ok());
    EXPECT_EQ(typed.error().code, "keyboard.invalidText");
    EXPECT_THAT(typed.error().message, ::testing::HasSubstr("nothing was typed"));
  }
  ASSERT_EQ(type("a\nb").valueOr(0), 3u);
  EXPECT_EQ(window.text(3), U"a\nb") << "a line break is the Return key, and nothing came before";
}

// An owner that never releases: the keys go back once the limit has passed
// since its last text, and not before.
TEST_F(XTestKeyboardTest, KeysNobodyReleasesGoBackOnceTheLimitHasPassedSinceTheLastText) {
  TestWindow window(display(), pid_);
  const auto before = keyboardMap(display());
  ASSERT_TRUE(type("ж").ok());
  time_->advance(29s);
  EXPECT_THAT(changedKeys(before), Not(IsEmpty()));
  ASSERT_TRUE(type("é").ok());
  time_->advance(29s);
  EXPECT_EQ(changedKeys(before).size(), 2u) << "the second text has had 29 s only";
  EXPECT_EQ(window.text(2), U"жé");
  time_->advance(2s);
  EXPECT_THAT(changedKeys(before), IsEmpty());
}

// Every window of a browser is one process: text meant for one window stops
// where the focus moves to another, whichever process that belongs to.
TEST_F(XTestKeyboardTest, TypingStopsWhereTheFocusLeavesTheWindowItBeganIn) {
  TestWindow otherProcess(display(), pid_ + 100000);
  auto refused = type("abc");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "keyboard.notFocused");

  TestWindow first(display(), pid_);
  TestWindow second(display(), pid_, false);
  // Long enough that the focus moves well before its end, however slowly
  // this thread is scheduled.
  std::string text;
  while (text.size() < 20000) text += "abcdefghij";
  base::Result<std::size_t> typed = 0;
  std::thread typing([&] { typed = type(text); });
  const std::u32string begun = first.text(1);
  second.takeFocus();
  typing.join();

  ASSERT_FALSE(typed.ok()) << "typing went on in the second window";
  EXPECT_EQ(typed.error().code, "keyboard.notFocused");
  const std::u32string intoFirst = begun + first.textSoFar();
  const std::u32string intoSecond = second.textSoFar();
  EXPECT_EQ(begun, U"a");
  // A key checked just before the move may land after it; no further one.
  EXPECT_LE(intoSecond.size(), 1u);
  const std::u32string whole(text.begin(), text.end());
  EXPECT_EQ(whole.substr(0, intoFirst.size() + intoSecond.size()), intoFirst + intoSecond);
  EXPECT_LT(intoFirst.size() + intoSecond.size(), whole.size());
  EXPECT_THAT(typed.error().message, ::testing::HasSubstr(std::to_string(intoFirst.size() + intoSecond.size()) +
                                                          " characters of the text were typed"));
  EXPECT_EQ(otherProcess.textSoFar(), U"");
}

// The recorder ends while a chat message is being typed on another thread:
// shutdown() stops the typing before its next character and gives back the
// keys it mapped, and no key goes out afterwards.
TEST_F(XTestKeyboardTest, ShutdownStopsTypingInProgressGivesTheKeysBackAndRefusesEveryLaterKey) {
  TestWindow window(display(), pid_);
  const auto before = keyboardMap(display());
  // "ж" and "é" go through spare keys, held until the shutdown; the text
  // typed then is long enough that the shutdown comes well before its end,
  // however slowly this thread runs.
  const std::string spare = "\u0436\u00e9";
  ASSERT_EQ(type(spare).valueOr(0), spare.size());
  std::string text;
  while (text.size() < 20000) text += "abcdefghij";
  base::Result<TypedText> typed = TypedText{};
  std::thread typing([&] { typed = keyboard_->typeTextToProcess(pid_, text); });
  const std::u32string begun = window.text(3);
  keyboard_->shutdown();
  EXPECT_THAT(changedKeys(before), IsEmpty()) << "the keys are back once shutdown() returns";
  typing.join();

  ASSERT_FALSE(typed.ok()) << "the whole text was typed";
  EXPECT_EQ(typed.error().code, "keyboard.closed");
  const std::u32string read = begun + window.textSoFar();
  const std::u32string whole = x11test::codePoints(spare + text);
  EXPECT_EQ(whole.substr(0, read.size()), read);
  EXPECT_LT(read.size(), whole.size());
  EXPECT_THAT(typed.error().message,
              ::testing::HasSubstr(std::to_string(read.size() - 2) + " characters of the text were typed"));

  const auto code = [](const auto& result) { return result.ok() ? std::string("ok") : result.error().code; };
  EXPECT_EQ(code(type("\u0436")), "keyboard.closed");
  EXPECT_EQ(code(keyboard_->postChordToProcess(pid_, {keycode::a, 0})), "keyboard.closed");
  EXPECT_EQ(code(keyboard_->postChord({keycode::a, 0})), "keyboard.closed");
  EXPECT_EQ(window.textSoFar(), U"") << "a key went out after shutdown()";
  EXPECT_THAT(changedKeys(before), IsEmpty());
}

// With two layouts and the second in use, its keys type its characters;
// those it lacks go through spare keys, which type them in that layout too.
TEST_F(XTestKeyboardTest, TheLayoutInUseTypesTheText) {
  x11test::setxkbmap(display(), {"-layout", "us,ru"});
  x11test::lockGroup(display(), 1);
  TestWindow window(display(), pid_);
  const auto before = keyboardMap(display());

  ASSERT_TRUE(type("жук").ok());
  EXPECT_THAT(changedKeys(before), IsEmpty()) << "the layout's own keys type its letters";
  auto latin = type("Hi, 2!");
  ASSERT_TRUE(latin.ok()) << latin.error().message;
  EXPECT_EQ(window.text(9), U"жукHi, 2!");

  keyboard_->releaseTypingKeys();
  EXPECT_THAT(changedKeys(before), IsEmpty());
}

// A message is typed in runs with other keys between them: every run and
// key given the message's target goes into the window the message began
// in, or nowhere, even where another window of the same process (another
// browser window) has taken the focus meanwhile.
TEST_F(XTestKeyboardTest, EveryRunOfAMessageGoesIntoTheWindowItBeganInOrNowhere) {
  TestWindow first(display(), pid_);
  TestWindow second(display(), pid_, false);
  TypingTarget target;
  ASSERT_TRUE(keyboard_->postChordToProcess(pid_, {keycode::a, 0}, target).ok());
  ASSERT_EQ(x11test::typeOn(*keyboard_, pid_, "b\u0436", target).valueOr(0), 3u);
  EXPECT_EQ(first.text(3), U"ab\u0436");

  second.takeFocus();
  const auto code = [](const auto& result) { return result.ok() ? std::string("ok") : result.error().code; };
  EXPECT_EQ(code(x11test::typeOn(*keyboard_, pid_, "cd", target)), "keyboard.notFocused");
  EXPECT_EQ(code(keyboard_->postChordToProcess(pid_, {keycode::returnKey, 0}, target)), "keyboard.notFocused");
  EXPECT_EQ(second.textSoFar(), U"") << "a key of the message reached another window";
  EXPECT_EQ(first.textSoFar(), U"");

  // Back in its window, the message goes on there.
  first.takeFocus();
  ASSERT_EQ(x11test::typeOn(*keyboard_, pid_, "cd", target).valueOr(0), 2u);
  EXPECT_EQ(first.text(2), U"cd");
}

// Before anything is done for a text, checkText() finds what typing could
// not finish, names it and posts no key; typing the same text fails the
// same way before any key.
TEST_F(XTestKeyboardTest, CheckTextFindsBeforeAnyKeyWhatTypingCouldNotFinish) {
  struct Case {
    const char* what;
    std::string option;  // a caps: option for setxkbmap, or empty
    unsigned locks;      // modifiers locked for the case
    std::size_t spareKeys;  // free keycodes left (all when npos)
    std::string text;
    std::string code;   // "ok" or the failure's code
    std::string named;  // what the failure's message names
  };
  const Case cases[] = {
      {"every character can be typed", "", LockMask, std::string::npos, "Hi \u0436\u00e9\nok", "ok", ""},
      {"a character off the layout with no spare key", "", 0, 0, "ok \u0436", "keyboard.unknownKey",
       "\"\u0436\" (U+0436)"},
      {"text that is not UTF-8", "", 0, std::string::npos, "ok \xff", "keyboard.invalidText", "UTF-8"},
      {"Control locked turns characters into shortcuts", "", ControlMask, std::string::npos, "abc",
       "keyboard.lockedModifier", "Control"},
      {"Shift Lock turns a line break into Shift+Return", "caps:shiftlock", ShiftMask, std::string::npos, "a\nb",
       "keyboard.lockedModifier", "Shift"},
      {"both Shift keys switch the layout group", "grp:lshift_toggle,grp:rshift_toggle", 0, std::string::npos,
       "ok Hi", "keyboard.unknownKey", "\"H\" (U+0048) cannot be typed: No key of this keyboard gives Shift"},
  };
  const auto code = [](const auto& result) { return result.ok() ? std::string("ok") : result.error().code; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useUsLayoutWithOption(c.option);
    ASSERT_TRUE(qmtest::lockModifiers(display(), c.locks, true).ok());
    std::optional<FullKeyboardMap> full;
    if (c.spareKeys != std::string::npos) full.emplace(display(), c.spareKeys);
    TestWindow window(display(), pid_);

    auto checked = keyboard_->checkText(c.text);
    EXPECT_EQ(code(checked), c.code);
    if (!checked.ok()) {
      EXPECT_THAT(checked.error().message, ::testing::HasSubstr(c.named));
      EXPECT_EQ(code(type(c.text)), c.code) << "typing refuses it too";
    }
    EXPECT_EQ(window.textSoFar(), U"") << "a key was posted";
    ASSERT_TRUE(qmtest::lockModifiers(display(), c.locks, false).ok());
  }
}

// Acting keys (the send key, select-all, a line break) are never seen with
// a locked modifier that changes what they do: such a chord is refused
// before any key, and the lock stays. Caps Lock changes no chord.
TEST_F(XTestKeyboardTest, AChordThatALockedModifierWouldChangeIsRefusedAndTheLockStays) {
  struct Case {
    const char* what;
    std::string option;
    unsigned locks;
    KeyCombination chord;
    std::string code;
  };
  const Case cases[] = {
      {"Return under Shift Lock", "caps:shiftlock", ShiftMask, {keycode::returnKey, 0}, "keyboard.lockedModifier"},
      {"select-all under Shift Lock", "caps:shiftlock", ShiftMask, {keycode::a, modifier::command},
       "keyboard.lockedModifier"},
      {"Shift+Return under Shift Lock", "caps:shiftlock", ShiftMask, {keycode::returnKey, modifier::shift}, "ok"},
      {"Return under Caps Lock", "", LockMask, {keycode::returnKey, 0}, "ok"},
      {"select-all under Caps Lock", "", LockMask, {keycode::a, modifier::command}, "ok"},
      {"Return with Alt locked", "", Mod1Mask, {keycode::returnKey, 0}, "keyboard.lockedModifier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useUsLayoutWithOption(c.option);
    ASSERT_TRUE(qmtest::lockModifiers(display(), c.locks, true).ok());
    TestWindow window(display(), pid_);
    const auto locks = qmtest::lockedModifiersAndGroup(display());

    auto posted = keyboard_->postChordToProcess(pid_, c.chord);
    EXPECT_EQ(posted.ok() ? std::string("ok") : posted.error().code, c.code);
    if (posted.ok()) {
      EXPECT_THAT(window.keys(2), ::testing::Not(::testing::IsEmpty()));
    } else {
      EXPECT_THAT(posted.error().message, ::testing::HasSubstr("locked"));
      EXPECT_THAT(window.keysSoFar(), IsEmpty()) << "a key was posted";
    }
    EXPECT_EQ(qmtest::lockedModifiersAndGroup(display()).valueOr({}), locks.valueOr({})) << "the locks changed";
    ASSERT_TRUE(qmtest::lockModifiers(display(), c.locks, false).ok());
  }
}

// On a layout without Latin letters a shortcut's letter is pressed where
// the US layout has it, as browsers and toolkits match it; a key that is on
// no layout is named as pressed, with Control.
TEST_F(XTestKeyboardTest, AShortcutWhoseLetterNoKeyTypesIsPressedWhereTheUsLayoutHasIt) {
  x11test::setxkbmap(display(), {"-layout", "gr"});
  TestWindow window(display(), pid_);
  const std::string control = std::to_string(x11test::keycodeNamed(display(), "LCTL"));
  for (const auto& [letter, name] : {std::pair{keycode::c, "AB03"}, std::pair{keycode::a, "AC01"}}) {
    SCOPED_TRACE(name);
    auto posted = keyboard_->postChordToProcess(pid_, {letter, modifier::command});
    ASSERT_TRUE(posted.ok()) << posted.error().message;
    const std::string key = std::to_string(x11test::keycodeNamed(display(), name));
    EXPECT_EQ(window.keys(4), (std::vector<std::string>{"press " + control, "press " + key, "release " + key,
                                                        "release " + control}));
  }
  auto missing = keyboard_->postChordToProcess(pid_, {0x5A, modifier::command});
  ASSERT_FALSE(missing.ok()) << "F20 is on no key";
  EXPECT_THAT(missing.error().message, ::testing::HasSubstr("Control+F20 is not on this keyboard"));
}

// Where a left-hand modifier key switches the layout group, the right-hand
// one gives the modifier: capitals arrive as written and shortcuts carry
// their modifiers. A modifier goes only on a key whose action gives it with
// the modifiers pressed before it held, never on one that switches the
// group there; where no key does, the chord fails saying so and no key goes
// out. The group and the locks stay as found.
TEST_F(XTestKeyboardTest, ModifiersGoOnKeysThatGiveThemNeverOnKeysThatSwitchTheGroup) {
  struct Case {
    const char* what;
    std::string layouts;
    std::string options;
    std::vector<KeyCombination> chords;
    std::vector<std::string> read;  // the chords the window reads; empty where they fail
  };
  const KeyCombination selectAll{keycode::a, modifier::command};
  const KeyCombination chatShortcut{keycode::c, modifier::command | modifier::option};
  const KeyCombination lineBreak{keycode::returnKey, modifier::shift};
  const Case cases[] = {
      {"the left Shift switches groups", "us,ru", "grp:lshift_toggle", {lineBreak, selectAll},
       {"Shift+Return", "Control+a"}},
      {"the left Control switches groups", "us,ru", "grp:lctrl_toggle", {selectAll, chatShortcut},
       {"Control+a", "Control+Alt+c"}},
      {"the left Alt switches groups", "us,ru", "grp:lalt_toggle", {chatShortcut}, {"Control+Alt+c"}},
      {"the left Shift, Control and Alt switch groups", "us,ru",
       "grp:lshift_toggle,grp:lctrl_toggle,grp:lalt_toggle", {chatShortcut, lineBreak, selectAll},
       {"Control+Alt+c", "Shift+Return", "Control+a"}},
      {"Alt and Shift together switch groups", "us,ru", "grp:alt_shift_toggle", {chatShortcut}, {"Control+Alt+c"}},
      {"Shift with Alt held switches groups", "us,ru", "grp:alt_shift_toggle",
       {{keycode::a, modifier::option | modifier::shift}}, {}},
      {"the right Alt is AltGr and the left one switches groups", "de,ru", "grp:lalt_toggle", {chatShortcut}, {}},
  };
  const std::string text = "Hello World, \u0416\u0443\u043a!";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    x11test::setxkbmap(display(), {"-layout", c.layouts, "-option", "", "-option", c.options});
    const auto locks = qmtest::lockedModifiersAndGroup(display());
    ASSERT_TRUE(locks.ok());
    TestWindow window(display(), pid_);

    ASSERT_EQ(type(text).valueOr(0), text.size());
    EXPECT_EQ(window.text(x11test::codePoints(text).size()), x11test::codePoints(text));
    window.keysSoFar();  // the text's last releases
    for (KeyCombination chord : c.chords) {
      auto posted = keyboard_->postChordToProcess(pid_, chord);
      // Checked beforehand, the chord is judged as posting it is.
      auto checked = keyboard_->checkChord(chord);
      EXPECT_EQ(checked.ok(), posted.ok());
      if (c.read.empty()) {
        ASSERT_FALSE(posted.ok());
        // Asked for at its US place (the very key of its character here),
        // it fails for the modifier no key gives too, never as pressed
        // there already.
        TypingTarget target;
        for (const auto& failed :
             {posted, checked, keyboard_->postChordToProcess(pid_, chord, target, ChordKey::usPlace)}) {
          ASSERT_FALSE(failed.ok());
          EXPECT_EQ(failed.error().code, "keyboard.unknownKey");
          EXPECT_THAT(failed.error().message,
                      ::testing::HasSubstr("without switching the layout group; no key was posted"));
        }
      } else {
        EXPECT_TRUE(posted.ok()) << posted.error().message;
      }
    }
    if (c.read.empty()) {
      EXPECT_THAT(window.keysSoFar(), IsEmpty()) << "a key was posted";
    } else {
      EXPECT_EQ(window.chords(c.read.size()), c.read);
    }
    keyboard_->releaseTypingKeys();
    EXPECT_EQ(qmtest::lockedModifiersAndGroup(display()).valueOr({}), *locks) << "the group or a lock changed";
  }
}

// A shortcut's letter goes by its character, on the key that types it in
// the layout in use, or at its place on the US layout; where that is the
// same key, the second way posts nothing.
TEST_F(XTestKeyboardTest, AShortcutGoesOnTheKeyOfItsCharacterOrAtItsUsPlace) {
  struct Case {
    const char* what;
    std::vector<std::string> layout;
    unsigned group;
    const char* characterKey;
    const char* usPlaceKey;  // nullptr: the character's key
  };
  const Case cases[] = {
      {"Dvorak", {"-layout", "us", "-variant", "dvorak"}, 0, "AD08", "AB03"},
      {"Neo", {"-layout", "de", "-variant", "neo"}, 0, "AD04", "AB03"},
      {"US beside Dvorak, Dvorak in use", {"-layout", "us,us", "-variant", ",dvorak"}, 1, "AD08", "AB03"},
      {"Dvorak beside US, US in use", {"-layout", "us,us", "-variant", "dvorak,"}, 1, "AB03", nullptr},
      {"US", {"-layout", "us"}, 0, "AB03", nullptr},
      {"Greek alone", {"-layout", "gr"}, 0, "AB03", nullptr},
  };
  const KeyCombination chord{keycode::c, modifier::control | modifier::option};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    x11test::setxkbmap(display(), c.layout);
    ASSERT_TRUE(qmtest::lockLayoutGroup(display(), c.group).ok());
    TestWindow window(display(), pid_);
    const std::string control = std::to_string(x11test::keycodeNamed(display(), "LCTL"));
    const std::string alt = std::to_string(x11test::keycodeNamed(display(), "LALT"));
    const auto pressed = [&](const char* name) {
      const std::string key = std::to_string(x11test::keycodeNamed(display(), name));
      return std::vector<std::string>{"press " + control, "press " + alt, "press " + key,
                                      "release " + key, "release " + alt, "release " + control};
    };
    TypingTarget target;
    auto posted = keyboard_->postChordToProcess(pid_, chord, target, ChordKey::character);
    ASSERT_TRUE(posted.ok()) << posted.error().message;
    EXPECT_EQ(window.keys(6), pressed(c.characterKey));

    posted = keyboard_->postChordToProcess(pid_, chord, target, ChordKey::usPlace);
    if (c.usPlaceKey) {
      ASSERT_TRUE(posted.ok()) << posted.error().message;
      EXPECT_EQ(window.keys(6), pressed(c.usPlaceKey));
    } else {
      EXPECT_EQ(posted.ok() ? std::string("ok") : posted.error().code, "keyboard.sameKey");
      EXPECT_THAT(window.keysSoFar(), IsEmpty()) << "a key was posted again";
    }
  }
}

}  // namespace
}  // namespace platform::native
