// The global hot key: its stored combination, its registration and what a
// press does.

#include <gtest/gtest.h>

#include "dictation_fixture.h"
#include "quill/core/settings_keys.h"

namespace quill::test {
namespace {

using platform::KeyCombination;
using platform::SettingValue;
namespace modifier = platform::modifier;

class ShortcutTest : public DictationTest {
 protected:
  std::vector<KeyCombination> registered() const { return desktop.keyboard().registeredHotKeys(); }
  std::optional<std::int64_t> storedCode() const { return settings->intValue(keys::kShortcutKeyCode); }
  std::optional<std::int64_t> storedModifiers() const { return settings->intValue(keys::kShortcutModifiers); }
};

TEST_F(ShortcutTest, StoredValuesAreReadOrReplacedByAltSpace) {
  struct Case {
    const char* name;
    std::optional<SettingValue> keyCode;
    std::optional<SettingValue> modifiers;
    KeyCombination installed;
  };
  const std::vector<Case> cases{
      {"empty store", std::nullopt, std::nullopt, kDefaultShortcut},
      {"Control+Shift+D", std::int64_t{2}, std::int64_t{modifier::control | modifier::shift},
       {2, modifier::control | modifier::shift}},
      {"key code as text", std::string("49"), std::int64_t{modifier::command}, kDefaultShortcut},
      {"code of no key", std::int64_t{52}, std::int64_t{modifier::command}, kDefaultShortcut},
      {"code out of range", std::int64_t{65536 + 2}, std::int64_t{modifier::command}, kDefaultShortcut},
      {"modifiers as a double", std::int64_t{2}, 524288.0, kDefaultShortcut},
      {"negative modifiers", std::int64_t{2}, std::int64_t{-1}, kDefaultShortcut},
      {"extra modifier bits", std::int64_t{2}, std::int64_t{modifier::command | 0x100 | 0x1000000},
       {2, modifier::command}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto key : {keys::kShortcutKeyCode, keys::kShortcutModifiers}) settings->remove(key);
    if (c.keyCode) settings->set(keys::kShortcutKeyCode, *c.keyCode);
    if (c.modifiers) settings->set(keys::kShortcutModifiers, *c.modifiers);
    auto state = makeState();
    EXPECT_EQ(registered(), std::vector<KeyCombination>{c.installed});
    // Every installation stores what it installed, cleaned.
    EXPECT_EQ(storedCode(), c.installed.keyCode);
    EXPECT_EQ(storedModifiers(), c.installed.modifiers);
  }
}

TEST_F(ShortcutTest, CombinationsAreShownAsLinuxDesktopsWriteThem) {
  const std::pair<KeyCombination, const char*> cases[] = {
      {kDefaultShortcut, "Alt+Space"},
      {{2, modifier::control | modifier::shift}, "Ctrl+Shift+D"},
      {{2, modifier::all}, "Ctrl+Alt+Shift+Super+D"},
      {{0x74, modifier::control}, "Ctrl+PgUp"},
      {{0x53, 0}, "Num+1"},
      {{0x27, modifier::option}, "Alt+'"},
      {{52, modifier::shift}, "Shift"},  // a key the product does not know
  };
  for (const auto& [combination, text] : cases) EXPECT_EQ(platform::displayText(combination), text);
  EXPECT_EQ(makeState()->shortcutMenuText(), "Alt+Space");
}

TEST_F(ShortcutTest, ANewShortcutReplacesTheOldAndCaptureSilencesIt) {
  auto state = signedIn();
  const KeyCombination commandD{2, modifier::command};
  EXPECT_TRUE(state->updateShortcut(commandD).ok());
  EXPECT_EQ(registered(), std::vector<KeyCombination>{commandD});
  EXPECT_EQ(storedCode(), 2);
  EXPECT_EQ(client->captured().back(), "Shortcut Changed");

  // The old combination does nothing now; the new one records.
  pressHotKey();
  scheduler.runUntilIdle();
  EXPECT_FALSE(state->isRecording());
  desktop.keyboard().type(commandD);
  ASSERT_TRUE(runUntil([&] { return state->isRecording(); }));
  state->cancelRecording();
  scheduler.runUntilIdle();

  // While the shortcut page captures a combination, pressing it does nothing.
  state->setIsRecordingNewShortcut(true);
  desktop.keyboard().type(commandD);
  scheduler.runUntilIdle();
  EXPECT_FALSE(state->isRecording());
  state->setIsRecordingNewShortcut(false);
  desktop.keyboard().type(commandD);
  ASSERT_TRUE(runUntil([&] { return state->isRecording(); }));
}

// Where no program may grab keys, the desktop's own shortcut runs
// `quillmate --toggle-recording` on its press and again on every repeat
// while its keys are held.
TEST_F(ShortcutTest, AHeldDesktopShortcutStartsOneDictationThatTheNextPressStops) {
  using namespace std::chrono_literals;
  auto state = signedIn();
  const auto run = [&](std::optional<base::Duration> ranAgo = std::nullopt) {
    EXPECT_EQ(state->requestToggleRecording(ranAgo), "");
    scheduler.runUntilIdle();
  };
  run();
  ASSERT_TRUE(runUntil([&] { return state->isRecording(); })) << output();
  // Held at the common pace: the first repeat half a second after the
  // press, then one every 30 ms.
  scheduler.advance(500ms);
  run();
  for (int i = 0; i < 20; ++i) {
    scheduler.advance(30ms);
    run();
  }
  // A repeat that reaches the program late counts from when the desktop
  // ran it.
  scheduler.advance(400ms);
  run(370ms);
  scheduler.advance(1s);
  EXPECT_TRUE(state->isRecording());
  EXPECT_TRUE(dictations().empty());
  const std::string told = "⌨️ The desktop repeats the held shortcut: one press until it is let go";
  EXPECT_TRUE(printed(told)) << output();
  EXPECT_EQ(output().find(told), output().rfind(told)) << "told once per hold\n" << output();

  // Let go and pressed again: the dictation stops and goes up.
  run();
  scheduler.advance(1s);
  ASSERT_TRUE(runUntil([&] { return dictations().size() == 1 && !state->isUploading(); })) << output();
  EXPECT_FALSE(state->isRecording());
}

TEST_F(ShortcutTest, RemovingTheShortcutLeavesNoneUntilTheNextStart) {
  {
    auto state = makeState();
    EXPECT_TRUE(state->updateShortcut(std::nullopt).ok());
    EXPECT_TRUE(registered().empty());
    EXPECT_EQ(state->registeredShortcut(), nullptr);
    EXPECT_EQ(state->shortcutMenuText(), "");
    EXPECT_FALSE(storedCode());
    EXPECT_FALSE(storedModifiers());
  }
  auto state = makeState();
  EXPECT_EQ(registered(), std::vector<KeyCombination>{kDefaultShortcut});
}

TEST_F(ShortcutTest, ACombinationTheDesktopRefusesStaysStored) {
  settings->set(keys::kShortcutKeyCode, std::int64_t{2});
  settings->set(keys::kShortcutModifiers, std::int64_t{modifier::command});
  desktop.setFailure(platform::sim::operation::registerHotKey,
                     base::Error{"hotKeys.taken", "Another program already uses this key combination"});
  auto state = makeState();
  EXPECT_EQ(state->registeredShortcut(), nullptr);
  EXPECT_EQ(storedCode(), 2);
  EXPECT_TRUE(printed("⚠️ Could not register the shortcut Super+D: Another program already uses this key combination"))
      << output();

  // A refused new combination leaves the current one in place.
  desktop.setFailure(platform::sim::operation::registerHotKey, std::nullopt);
  EXPECT_TRUE(state->updateShortcut(KeyCombination{3, modifier::command}).ok());
  desktop.setFailure(platform::sim::operation::registerHotKey, base::Error{"hotKeys.taken", "taken"});
  const auto refused = state->updateShortcut(KeyCombination{4, modifier::command});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "taken");
  EXPECT_EQ(registered(), (std::vector<KeyCombination>{{3, modifier::command}}));
  EXPECT_EQ(storedCode(), 3);
}

}  // namespace
}  // namespace quill::test
