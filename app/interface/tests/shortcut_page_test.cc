// Recording a new global shortcut: Qt key presses in the stored key codes,
// the recorder control, and the Shortcut page that saves (or refuses) it.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "../../core/tests/dictation_fixture.h"
#include "platform/hot_keys.h"
#include "quill/core/settings_keys.h"
#include "quill/interface/keyboard_shortcut_view.h"
#include "quill/interface/qt_key_combination.h"
#include "quill/interface/shortcut_key_caps.h"
#include "quill/interface/shortcut_page.h"
#include "quill/interface/tray_menu.h"

namespace quill::test {
namespace {

using platform::KeyCombination;
namespace modifier = platform::modifier;

TEST(QtKeyCombinationTest, KeyPressesMapToTheStoredCodesAndFlags) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::optional<KeyCombination> expected;
  };
  const Case cases[] = {
      {Qt::Key_Space, Qt::AltModifier, KeyCombination{49, modifier::option}},
      {Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier, KeyCombination{49, modifier::control | modifier::option}},
      {Qt::Key_K, Qt::ShiftModifier | Qt::MetaModifier, KeyCombination{0x28, modifier::shift | modifier::command}},
      {Qt::Key_Return, Qt::ControlModifier, KeyCombination{36, modifier::control}},
      {Qt::Key_F5, Qt::NoModifier, KeyCombination{0x60, 0}},
      {Qt::Key_Q, Qt::NoModifier, KeyCombination{0x0C, 0}},
      // Shift+1 is the 1 key with Shift; Shift+Tab is Tab with Shift.
      {Qt::Key_Exclam, Qt::ShiftModifier, KeyCombination{0x12, modifier::shift}},
      {Qt::Key_Backtab, Qt::ShiftModifier, KeyCombination{0x30, modifier::shift}},
      // The keypad's keys are its own; its flag is not stored.
      {Qt::Key_1, Qt::KeypadModifier, KeyCombination{0x53, 0}},
      {Qt::Key_Plus, Qt::KeypadModifier | Qt::ControlModifier, KeyCombination{0x45, modifier::control}},
      // Modifiers and locks alone, and keys that cannot be stored.
      {Qt::Key_Shift, Qt::ShiftModifier, std::nullopt},
      {Qt::Key_Alt, Qt::AltModifier, std::nullopt},
      {Qt::Key_CapsLock, Qt::NoModifier, std::nullopt},
      {Qt::Key_Eacute, Qt::NoModifier, std::nullopt},
      {Qt::Key_unknown, Qt::NoModifier, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyCombinationFrom(c.key, c.modifiers), c.expected) << std::hex << c.key;
  }
}

class ShortcutPageTest : public DictationTest {
 protected:
  std::vector<KeyCombination> registered() const { return desktop.keyboard().registeredHotKeys(); }
  void refuseHotKeys() {
    desktop.setFailure(platform::sim::operation::registerHotKey,
                       base::Error{"hotKeys.taken", "Another program already uses this key combination"});
  }
  // The page on screen in an active window, as the settings window shows it.
  std::unique_ptr<ShortcutPage> showPage(AppState& state) {
    auto page = std::make_unique<ShortcutPage>(state);
    page->show();
    page->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
    return page;
  }
  QStringList caps(const KeyboardShortcutView* recorder) const {
    auto* shown = recorder->findChild<ShortcutKeyCaps*>();
    return shown ? shown->caps() : QStringList{};
  }
};

TEST_F(ShortcutPageTest, RecorderTakesTheNextMappableKeyWhileTheHotKeyIsOff) {
  auto state = makeState();
  auto page = showPage(*state);
  KeyboardShortcutView* recorder = page->recorder();
  EXPECT_EQ(caps(recorder), (QStringList{"Alt", "Space"}));
  EXPECT_FALSE(page->saveButton()->isVisible());

  // Keys outside a recording change nothing.
  QTest::keyClick(recorder, Qt::Key_K, Qt::ControlModifier);
  EXPECT_FALSE(page->hasUnsavedChanges());

  recorder->click();
  EXPECT_TRUE(recorder->isRecording());
  EXPECT_TRUE(state->isRecordingNewShortcut());
  EXPECT_EQ(recorder->placeholderText(), "Type new shortcut...");
  // A modifier alone and a key that cannot be stored keep it waiting.
  QTest::keyClick(recorder, Qt::Key_Control, Qt::ControlModifier);
  QTest::keyClick(recorder, Qt::Key_Eacute);
  EXPECT_TRUE(recorder->isRecording());
  QTest::keyClick(recorder, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_FALSE(state->isRecordingNewShortcut());
  EXPECT_EQ(caps(recorder), (QStringList{"Ctrl", "Alt", "Space"}));
  EXPECT_TRUE(page->hasUnsavedChanges());
  EXPECT_TRUE(page->saveButton()->isVisible());
  // Not installed until saved.
  EXPECT_EQ(registered(), std::vector<KeyCombination>{kDefaultShortcut});

  page->saveButton()->click();
  const KeyCombination controlAltSpace{49, modifier::control | modifier::option};
  EXPECT_EQ(registered(), std::vector<KeyCombination>{controlAltSpace});
  EXPECT_EQ(settings->intValue(keys::kShortcutModifiers), std::int64_t{modifier::control | modifier::option});
  EXPECT_FALSE(page->saveButton()->isVisible());
  EXPECT_EQ(client->captured().back(), "Shortcut Changed");
}

TEST_F(ShortcutPageTest, EscapeBackspaceAndASecondClickEndTheRecording) {
  auto state = makeState();
  auto page = showPage(*state);
  KeyboardShortcutView* recorder = page->recorder();

  recorder->click();
  QTest::keyClick(recorder, Qt::Key_Escape);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_FALSE(state->isRecordingNewShortcut());
  EXPECT_FALSE(page->hasUnsavedChanges());

  recorder->click();
  recorder->click();
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_FALSE(state->isRecordingNewShortcut());

  // Backspace clears: the control falls back to the installed combination
  // and saving removes the hot key.
  recorder->click();
  QTest::keyClick(recorder, Qt::Key_Backspace);
  EXPECT_TRUE(page->hasUnsavedChanges());
  EXPECT_EQ(page->pendingKeyCombo(), std::nullopt);
  EXPECT_EQ(caps(recorder), (QStringList{"Alt", "Space"}));
  page->save();
  EXPECT_TRUE(registered().empty());
  EXPECT_EQ(recorder->placeholderText(), "Click to record");
}

TEST_F(ShortcutPageTest, CtrlReturnSavesAndIsRecordedWhileRecording) {
  auto state = makeState();
  auto page = showPage(*state);
  KeyboardShortcutView* recorder = page->recorder();
  recorder->click();
  QTest::keyClick(recorder, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(page->pendingKeyCombo(), (KeyCombination{36, modifier::control}));
  EXPECT_TRUE(page->hasUnsavedChanges());
  // Idle, the control lets it pass to the page, which saves.
  QTest::keyClick(recorder, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_FALSE(page->hasUnsavedChanges());
  EXPECT_EQ(registered(), (std::vector<KeyCombination>{{36, modifier::control}}));
}

TEST_F(ShortcutPageTest, LeavingThePageOrClosingTheWindowEndsTheRecording) {
  auto state = signedIn();
  {
    auto page = showPage(*state);
    page->recorder()->click();
    EXPECT_TRUE(state->isRecordingNewShortcut());
    page->hide();
    EXPECT_FALSE(state->isRecordingNewShortcut());

    page->show();
    page->recorder()->click();
    EXPECT_TRUE(state->isRecordingNewShortcut());
  }
  EXPECT_FALSE(state->isRecordingNewShortcut());

  // The hot key works again.
  pressHotKey();
  EXPECT_TRUE(runUntil([&] { return state->isRecording(); }));
}

// Minimising the settings window and bringing it back keeps a captured
// combination; only a page shown anew starts clean.
TEST_F(ShortcutPageTest, ACapturedCombinationSurvivesAMinimisedWindow) {
  auto state = makeState();
  QWidget window;
  auto* page = new ShortcutPage(*state, &window);
  (new QVBoxLayout(&window))->addWidget(page);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  page->recorder()->click();
  QTest::keyClick(page->recorder(), Qt::Key_D, Qt::ControlModifier);
  const std::optional<KeyCombination> captured = page->pendingKeyCombo();
  ASSERT_TRUE(captured);

  window.showMinimized();
  ASSERT_TRUE(window.isMinimized());
  window.showNormal();
  ASSERT_FALSE(window.isMinimized());
  EXPECT_TRUE(page->hasUnsavedChanges());
  EXPECT_EQ(page->pendingKeyCombo(), captured);
  EXPECT_EQ(caps(page->recorder()), (QStringList{"Ctrl", "D"}));
  EXPECT_TRUE(page->saveButton()->isVisible());
  page->save();
  EXPECT_EQ(registered(), std::vector<KeyCombination>{*captured});

  // Shown anew (another page was shown in between), it starts clean.
  page->recorder()->click();
  QTest::keyClick(page->recorder(), Qt::Key_E, Qt::ControlModifier);
  page->hide();
  page->show();
  EXPECT_FALSE(page->hasUnsavedChanges());
  EXPECT_EQ(page->pendingKeyCombo(), captured);
  EXPECT_FALSE(page->saveButton()->isVisible());
}

TEST_F(ShortcutPageTest, ARefusedCombinationStaysUnsavedAndThePreviousOneActive) {
  auto state = makeState();
  auto page = showPage(*state);
  page->recorder()->click();
  QTest::keyClick(page->recorder(), Qt::Key_D, Qt::ControlModifier);
  refuseHotKeys();
  page->save();
  EXPECT_TRUE(page->hasUnsavedChanges());
  EXPECT_TRUE(page->saveButton()->isVisible());
  EXPECT_EQ(page->availabilityLabel()->text(),
            "Ctrl+D is not available: Another program already uses this key combination. Alt+Space stays your "
            "shortcut.");
  EXPECT_EQ(registered(), std::vector<KeyCombination>{kDefaultShortcut});
  EXPECT_EQ(settings->intValue(keys::kShortcutKeyCode), 49);
  EXPECT_TRUE(client->captured().empty() || client->captured().back() != "Shortcut Changed");

  // Another recording clears the message.
  page->recorder()->click();
  QTest::keyClick(page->recorder(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_FALSE(page->availabilityLabel()->isVisible());
}

TEST_F(ShortcutPageTest, AHotKeyRefusedAtStartUpIsToldOnceAndShownAsNotAvailable) {
  refuseHotKeys();
  auto state = makeState();
  scheduler.runUntilIdle();
  EXPECT_EQ(state->registeredShortcut(), nullptr);
  EXPECT_EQ(state->refusedShortcut(), kDefaultShortcut);
  // Stored as it was.
  EXPECT_EQ(settings->intValue(keys::kShortcutKeyCode), std::nullopt);

  const auto alerts = desktop.alertsShown();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].request.title, "Shortcut Alt+Space is not available");
  EXPECT_NE(alerts[0].request.message.find("Shortcut page"), std::string::npos);
  EXPECT_EQ(alerts[0].request.buttons, (std::vector<std::string>{"Open Shortcut Settings", "Not Now"}));
  // The answer opened the Shortcut page.
  ASSERT_NE(settingsWindow(*state), nullptr);

  TrayMenu tray(*state, [] {});
  EXPECT_EQ(tray.menu()->actions().front()->text(), "Start Recording\tAlt+Space (not available)");
  auto page = showPage(*state);
  EXPECT_EQ(caps(page->recorder()), (QStringList{"Alt", "Space"}));
  EXPECT_TRUE(page->availabilityLabel()->isVisible());
  EXPECT_EQ(page->availabilityLabel()->text(),
            "Alt+Space is not available: another program, often the window manager, already uses it. Record "
            "another combination.");

  // A free combination installs, and the note goes.
  desktop.setFailure(platform::sim::operation::registerHotKey, std::nullopt);
  page->recorder()->click();
  QTest::keyClick(page->recorder(), Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
  page->save();
  EXPECT_EQ(state->refusedShortcut(), std::nullopt);
  EXPECT_FALSE(page->availabilityLabel()->isVisible());
  EXPECT_EQ(tray.menu()->actions().front()->text(), "Start Recording\tCtrl+Alt+Space");
  scheduler.runUntilIdle();
  EXPECT_EQ(desktop.alertsShown().size(), 1u);
}

}  // namespace
}  // namespace quill::test
