#include "quill/interface/tray_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <QPixmap>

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

// The colour of the most opaque pixel of an action's symbol.
QColor symbolColour(const QAction* action) {
  const QImage image = action->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  QColor best(0, 0, 0, 0);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.alpha() > best.alpha()) best = pixel;
    }
  }
  return best;
}

// The symbols are drawn in the colour of the menu's texts, also when the
// look changes after the menu was made (the dark appearance comes later).
TEST_F(TrayMenuTest, ModeSymbolsFollowTheMenusTextColour) {
  auto state = makeState();
  TrayMenu tray(*state, [] {});
  QMenu* modes = find(tray.menu(), "Switch Mode")->menu();
  ASSERT_NE(modes, nullptr);
  QPalette dark = modes->palette();
  dark.setColor(QPalette::Base, QColor(22, 22, 22));
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  dark.setColor(QPalette::Text, QColor(235, 235, 235));
  modes->setPalette(dark);
  for (const char* title : {"Note", "Message", "Article"}) {
    const QColor colour = symbolColour(find(modes, title));
    EXPECT_GT(colour.alpha(), 200) << title;
    EXPECT_EQ(colour.rgb() & 0xffffff, QColor(235, 235, 235).rgb() & 0xffffff) << title;
  }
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
