#include "quill/interface/tray_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <QPixmap>

#include <QMenuBar>
#include <algorithm>
#include <functional>
#include <memory>

#include "../../account/tests/account_fixture.h"
#include "quill/core/settings_keys.h"
#include "quill/interface/settings_view.h"
#include "quill/interface/settings_window_controller.h"
#include "quill/interface/window_controllers.h"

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

// Every action under a menu, submenus' items included, hidden ones too.
void collectActions(const QMenu* menu, std::vector<QAction*>& into) {
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    into.push_back(action);
    if (action->menu()) collectActions(action->menu(), into);
  }
}

// A desktop where nothing hosts tray icons (stock GNOME): the application
// wires the tray's menu into the settings window, which opens at start.
class TraylessDesktopTest : public AccountTest {
 protected:
  void configureServices(AppState::Services& services) override {
    AccountTest::configureServices(services);
    services.settingsWindowAtStart = true;
    services.makeWindows = [this](AppState& state) -> std::unique_ptr<AppWindows> {
      SettingsServices settings;
      settings.settings = sim.platform.settings;
      settings.applicationMenu = [this]() -> QMenu* { return tray ? tray->menu() : nullptr; };
      return std::make_unique<WindowControllers>(state, settings);
    };
  }

  // Made as the application does: the state, then the tray; the stored
  // tokens come from the secret store's own queue, so the session starts
  // on a later turn.
  std::unique_ptr<AppState> start() {
    secretsQueueForTest = scheduler.makeQueue("Secrets");
    auto state = makeState();
    tray = std::make_unique<TrayMenu>(*state, [this] { ++quits; });
    scheduler.runUntilIdle();
    return state;
  }

  // The window's bar's actions, every level.
  std::vector<QAction*> windowActions(const AppState& state) {
    std::vector<QAction*> actions;
    QMenuBar* bar = settingsWindow(state)->menuBar();
    if (!bar) return actions;
    for (QAction* top : bar->actions()) {
      if (top->menu()) collectActions(top->menu(), actions);
    }
    return actions;
  }

  std::unique_ptr<TrayMenu> tray;
  int quits = 0;
};

TEST_F(TraylessDesktopTest, TheSettingsWindowOpensAtStartAndCarriesEveryTrayAction) {
  storeSignIn(std::nullopt);
  auto state = start();
  ASSERT_TRUE(state->user().has_value());
  ASSERT_NE(settingsWindow(*state), nullptr) << "no window at start";
  SettingsWindowController& window = *settingsWindow(*state);
  EXPECT_TRUE(window.window()->isVisible());
  EXPECT_EQ(window.page(), SettingsPage::account);
  // Opened by the program, not chosen by the user: no "Settings Viewed".
  for (const auto& event : client->events) EXPECT_NE(event.name, "Settings Viewed");

  // Every item of the tray's menu, the meeting item and each mode
  // included, is in the window's "Quillmate" menu: the same action, so its
  // label, state and effect are the tray's.
  ASSERT_NE(window.menuBar(), nullptr);
  ASSERT_EQ(window.menuBar()->actions().size(), 1);
  EXPECT_EQ(window.menuBar()->actions().front()->text(), "Quillmate");
  std::vector<QAction*> trayActions;
  collectActions(tray->menu(), trayActions);
  const std::vector<QAction*> inWindow = windowActions(*state);
  ASSERT_GE(trayActions.size(), 8u);
  for (QAction* action : trayActions) {
    EXPECT_NE(std::find(inWindow.begin(), inWindow.end(), action), inWindow.end())
        << action->text().toStdString() << " is not in the settings window";
  }
  // The pages keep their room below the bar.
  EXPECT_EQ(window.window()->height(), SettingsWindowController::kHeight + window.menuBar()->sizeHint().height());

  // Used from the window.
  auto pick = [&](const QString& text) {
    for (QAction* action : windowActions(*state)) {
      if (action->text() == text || action->text().startsWith(text + QLatin1Char('\t'))) return action;
    }
    ADD_FAILURE() << text.toStdString() << " not found";
    return static_cast<QAction*>(nullptr);
  };
  pick("Note")->trigger();
  EXPECT_EQ(state->selectedMode(), SayMode::note);
  state->setIsRecording(true);
  EXPECT_NE(pick("Stop Recording"), nullptr);
  state->setIsRecording(false);
  pick("Quit")->trigger();
  EXPECT_EQ(quits, 1);
  // History and the sign-out are the window's own pages.
  state->openSettings(SettingsPage::history);
  EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::history);
  EXPECT_NE(settingsWindow(*state)->menuBar(), nullptr);
}

TEST_F(TraylessDesktopTest, APageTheUserOpenedBeforeTheSessionStartedStays) {
  // The refused shortcut's alert comes before the stored tokens: its button
  // opened the Shortcut page, and the start leaves it there.
  storeSignIn(std::nullopt);
  secretsQueueForTest = scheduler.makeQueue("Secrets");
  auto state = makeState();
  tray = std::make_unique<TrayMenu>(*state, [this] { ++quits; });
  state->openSettings(SettingsPage::shortcut);
  scheduler.runUntilIdle();
  ASSERT_TRUE(state->user().has_value());
  ASSERT_NE(settingsWindow(*state), nullptr);
  EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::shortcut);
}

TEST_F(TraylessDesktopTest, SignedOutTheSignInWindowCarriesTheMenuAndATrayTakesItBack) {
  auto state = start();
  ASSERT_NE(settingsWindow(*state), nullptr);
  EXPECT_TRUE(settingsWindow(*state)->window()->isVisible());
  EXPECT_EQ(settingsWindow(*state)->view()->sidebar(), nullptr) << "not the sign-in view";
  ASSERT_NE(settingsWindow(*state)->menuBar(), nullptr);
  EXPECT_FALSE(windowActions(*state).empty());

  // Where a tray shows the menu, the window has no bar and its own size.
  tray.reset();
  state->openSettings(SettingsPage::account);
  EXPECT_EQ(settingsWindow(*state)->menuBar(), nullptr);
  EXPECT_EQ(settingsWindow(*state)->window()->size(), QSize(780, 560));
}

}  // namespace
}  // namespace quill::test
