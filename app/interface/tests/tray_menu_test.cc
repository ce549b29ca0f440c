#include "quill/interface/tray_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "../../core/tests/app_state_fixture.h"
#include "quill/core/settings_keys.h"
#include "quill/interface/settings_window_controller.h"

namespace quill::test {
namespace {

QStringList titles(const QMenu* menu) {
  QStringList result;
  for (QAction* action : menu->actions()) {
    if (action->isVisible()) result << (action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  return result;
}

QAction* find(const QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

using TrayMenuTest = AppStateTest;

TEST_F(TrayMenuTest, ShowsTheRecordingButtonTheListedModesSettingsAndQuit) {
  auto state = makeState();
  int quits = 0;
  TrayMenu tray(*state, [&] { ++quits; });
  // The installed hot key (Alt+Space by default) ends the recording row.
  EXPECT_EQ(titles(tray.menu()),
            (QStringList{"Start Recording\tAlt+Space", "-", "Switch Mode", "-", "Settings", "Quit"}));

  QMenu* modes = find(tray.menu(), "Switch Mode")->menu();
  ASSERT_NE(modes, nullptr);
  EXPECT_EQ(titles(modes), (QStringList{"Dictation", "Note", "Message", "Article"}));
  EXPECT_FALSE(find(modes, "Dictation")->isEnabled());
  EXPECT_TRUE(find(modes, "Note")->isEnabled());

  find(modes, "Article")->trigger();
  EXPECT_EQ(state->selectedMode(), SayMode::article);
  EXPECT_EQ(settings->stringValue(keys::kSelectedMode), "article");
  EXPECT_FALSE(find(modes, "Article")->isEnabled());
  EXPECT_TRUE(find(modes, "Dictation")->isEnabled());

  state->setSelectedMode(SayMode::ultra);
  for (QAction* action : modes->actions()) EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();

  state->setIsRecording(true);
  EXPECT_EQ(tray.menu()->actions().front()->text(), "Stop Recording\tAlt+Space");

  find(tray.menu(), "Quit")->trigger();
  EXPECT_EQ(quits, 1);
}

TEST_F(TrayMenuTest, ARefusedHotKeyIsShownAsNotAvailableAndARemovedOneNotAtAll) {
  desktop.setFailure(platform::sim::operation::registerHotKey, base::Error{"hotKeys.taken", "taken"});
  auto state = makeState();
  TrayMenu tray(*state, [] {});
  EXPECT_EQ(tray.menu()->actions().front()->text(), "Start Recording\tAlt+Space (not available)");
  desktop.setFailure(platform::sim::operation::registerHotKey, std::nullopt);
  ASSERT_TRUE(state->updateShortcut(std::nullopt).ok());
  EXPECT_EQ(tray.menu()->actions().front()->text(), "Start Recording");
}

TEST_F(TrayMenuTest, SettingsAndStartRecordingOpenTheAccountPageWhenSignedOut) {
  auto state = makeState();
  TrayMenu tray(*state, [] {});
  settingsWindow(*state)->close();
  for (const char* item : {"Settings", "Start Recording\tAlt+Space"}) {
    const auto* before = settingsWindow(*state);
    find(tray.menu(), item)->trigger();
    ASSERT_NE(settingsWindow(*state), before) << item;
    EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::account);
    EXPECT_TRUE(settingsWindow(*state)->window()->isVisible());
  }
}

}  // namespace
}  // namespace quill::test
