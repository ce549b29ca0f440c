// The settings window on the simulated desktop: its title, the sidebar's
// pages, warning and analytics, the content following the sign-in, and the
// pages' bindings to AppState.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "../../account/tests/account_fixture.h"
#include "quill/interface/account_page.h"
#include "quill/interface/check_for_updates_view.h"
#include "quill/interface/elided_label.h"
#include "quill/interface/general_page.h"
#include "quill/interface/help_line.h"
#include "quill/interface/login_view.h"
#include "quill/interface/meetings_page.h"
#include "quill/interface/mode_row.h"
#include "quill/interface/modes_page.h"
#include "quill/interface/permission_row.h"
#include "quill/interface/permissions_page.h"
#include "quill/interface/setting_toggle.h"
#include "quill/interface/settings_sidebar.h"
#include "quill/interface/settings_view.h"
#include "quill/interface/settings_window_controller.h"
#include "quill/interface/sidebar_row.h"
#include "quill/interface/status_dot.h"
#include "quill/interface/window_controllers.h"

namespace quill::test {
namespace {

class SettingsWindowTest : public AccountTest {
 protected:
  void configureServices(AppState::Services& services) override {
    AccountTest::configureServices(services);
    services.supportsMeetingRecording = supportsMeetings;
    services.developmentEnvironment = development;
    services.makeWindows = [this](AppState& state) -> std::unique_ptr<AppWindows> {
      SettingsServices settings;
      settings.workspace = sim.platform.workspace;
      settings.settings = sim.platform.settings;
      settings.meetingRecorder = [this] { return recorder; };
      settings.screenRecordingNeedsPermission = screenCaptureAsksConsent;
      return std::make_unique<WindowControllers>(state, settings);
    };
  }

  std::unique_ptr<AppState> signedIn() { return makeSignedInState(std::nullopt); }
  SettingsView* view(AppState& state) { return settingsWindow(state)->view(); }
  template <class Page>
  Page* page(AppState& state) {
    return qobject_cast<Page*>(view(state)->pageView());
  }
  // The "Settings Viewed" events sent: (Page, Source).
  std::vector<std::pair<std::string, std::string>> viewed() const {
    std::vector<std::pair<std::string, std::string>> pages;
    for (const auto& event : client->events) {
      if (event.kind != "capture" || event.name != "Settings Viewed") continue;
      pages.emplace_back(std::get<std::string>(event.properties.at("Page")),
                         std::get<std::string>(event.properties.at("Source")));
    }
    return pages;
  }
  void setPermissions(const char* microphone, const char* accessibility, AppState& state) {
    desktop.setPermission("microphone", microphone);
    desktop.setPermission("accessibility", accessibility);
    state.refreshPermissionStatuses();
  }
  std::vector<QString> sidebarTitles(AppState& state) {
    std::vector<QString> titles;
    for (SidebarRow* row : view(state)->sidebar()->rows()) titles.push_back(row->text());
    return titles;
  }

  bool supportsMeetings = true;
  bool development = false;
  // The desktop asks the user before the screen is captured (a Wayland
  // session's screen-cast portal); an X11 desktop does not.
  bool screenCaptureAsksConsent = false;
  std::optional<MeetingRecorderStatus> recorder;
};

TEST_F(SettingsWindowTest, TitleFollowsTheDevelopmentEnvironmentAndTheWindowKeepsItsSize) {
  for (bool dev : {false, true}) {
    development = dev;
    auto state = makeState();
    QWidget* window = settingsWindow(*state)->window();
    EXPECT_EQ(window->windowTitle(), dev ? "Quillmate Settings (Development)" : "Quillmate Settings");
    EXPECT_EQ(window->size(), QSize(780, 560));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
  }
}

TEST_F(SettingsWindowTest, SidebarListsThePagesInItsOrderWithMeetingsOnlyWhereSupported) {
  const std::vector<QString> all{"Account",     "General",  "Modes",      "Meetings",
                                 "Permissions", "Shortcut", "Dictionary", "History"};
  auto state = signedIn();
  state->openSettings(SettingsPage::general);
  EXPECT_EQ(sidebarTitles(*state), all);
  EXPECT_TRUE(view(*state)->sidebar()->row(SettingsPage::general)->isSelected());
  EXPECT_FALSE(view(*state)->sidebar()->row(SettingsPage::account)->isSelected());

  supportsMeetings = false;
  auto without = signedIn();
  without->openSettings(SettingsPage::account);
  std::vector<QString> seven = all;
  seven.erase(seven.begin() + 3);
  EXPECT_EQ(sidebarTitles(*without), seven);
}

TEST_F(SettingsWindowTest, PermissionsRowWarnsAndPageChangesSendTheirSource) {
  auto state = signedIn();
  setPermissions("authorized", "denied", *state);
  state->openSettings(SettingsPage::account);
  SettingsSidebar* sidebar = view(*state)->sidebar();
  EXPECT_TRUE(sidebar->row(SettingsPage::permissions)->hasWarning());
  EXPECT_FALSE(sidebar->row(SettingsPage::general)->hasWarning());
  client->events.clear();

  QTest::mouseClick(sidebar->row(SettingsPage::permissions), Qt::LeftButton);
  QTest::mouseClick(sidebar->row(SettingsPage::permissions), Qt::LeftButton);  // re-selecting sends nothing
  QTest::mouseClick(sidebar->row(SettingsPage::modes), Qt::LeftButton);
  EXPECT_EQ(view(*state)->page(), SettingsPage::modes);
  EXPECT_TRUE(sidebar->row(SettingsPage::modes)->isSelected());
  EXPECT_FALSE(sidebar->row(SettingsPage::permissions)->isSelected());

  // Granted: the warning goes at once, and Permissions is an ordinary visit.
  setPermissions("authorized", "authorized", *state);
  EXPECT_FALSE(sidebar->row(SettingsPage::permissions)->hasWarning());
  view(*state)->choosePage(SettingsPage::permissions);
  const std::vector<std::pair<std::string, std::string>> expected{{"Permissions", "missing-permissions"},
                                                                  {"Modes", "user-navigation"},
                                                                  {"Permissions", "user-navigation"}};
  EXPECT_EQ(viewed(), expected);

  // A microphone that is not determined warns whatever accessibility says.
  setPermissions("notDetermined", "authorized", *state);
  EXPECT_TRUE(sidebar->row(SettingsPage::permissions)->hasWarning());
}

TEST_F(SettingsWindowTest, ContentFollowsTheSignInAndASignedOutChoiceReturnsToAccount) {
  auto state = signedIn();
  state->openSettings(SettingsPage::modes);
  SettingsView* settings = view(*state);
  ASSERT_NE(page<ModesPage>(*state), nullptr);

  // Signing out from the Account page turns the window into the sign-in view.
  settings->choosePage(SettingsPage::account);
  AccountPage* account = page<AccountPage>(*state);
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->emailLabel()->text(), "ada@example.com");
  QTest::mouseClick(account->signOutButton(), Qt::LeftButton);
  EXPECT_FALSE(state->user());
  EXPECT_EQ(settings->sidebar(), nullptr);
  EXPECT_NE(settings->findChild<LoginView*>(), nullptr);

  // With nobody signed in a choice goes back to Account and sends nothing.
  client->events.clear();
  settings->choosePage(SettingsPage::history);
  EXPECT_EQ(settings->page(), SettingsPage::account);
  EXPECT_TRUE(viewed().empty());

  // Signing in again brings the pages back on the page last selected.
  state->setUser(UserResponse{"user-1", "<b>ada</b>@example.com"});
  ASSERT_NE(settings->sidebar(), nullptr);
  EXPECT_TRUE(settings->sidebar()->row(SettingsPage::account)->isSelected());
  // Outside text stays plain text.
  EXPECT_EQ(page<AccountPage>(*state)->emailLabel()->text(), "<b>ada</b>@example.com");

  // A request for a page while signed out opens on Account.
  state->setUser(std::nullopt);
  state->openSettings(SettingsPage::permissions);
  EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::account);
}

TEST_F(SettingsWindowTest, GeneralPageTogglesTheStatesSettings) {
  auto state = signedIn();
  state->openSettings(SettingsPage::general);
  GeneralPage* general = page<GeneralPage>(*state);
  ASSERT_NE(general, nullptr);
  EXPECT_FALSE(general->updatesButton()->isEnabled());
  const struct {
    SettingToggle* toggle;
    std::function<bool()> value;
  } cases[] = {{general->startAtLoginToggle(), [&] { return state->startAtLogin(); }},
               {general->soundsToggle(), [&] { return state->playSoundEffects(); }},
               {general->screenContextToggle(), [&] { return state->useScreenContext(); }}};
  for (const auto& c : cases) {
    const bool before = c.value();
    EXPECT_EQ(c.toggle->isChecked(), before);
    c.toggle->checkBox()->click();
    EXPECT_EQ(c.value(), !before) << c.toggle->checkBox()->text().toStdString();
  }
  // A change made elsewhere shows at once.
  state->setPlaySoundEffects(true);
  EXPECT_TRUE(general->soundsToggle()->isChecked());
}

TEST_F(SettingsWindowTest, MeetingsPageShowsItsSectionsByState) {
  auto state = signedIn();
  state->openSettings(SettingsPage::meetings);
  MeetingsPage* meetings = page<MeetingsPage>(*state);
  ASSERT_NE(meetings, nullptr);
  EXPECT_FALSE(meetings->notifyToggle()->isEnabled());
  EXPECT_TRUE(meetings->privacySection()->isHidden());
  EXPECT_TRUE(meetings->statusDot()->isHidden());

  meetings->recordToggle()->checkBox()->click();
  EXPECT_TRUE(state->meetingRecordingEnabled());
  EXPECT_TRUE(meetings->notifyToggle()->isEnabled());
  EXPECT_FALSE(meetings->privacySection()->isHidden());

  recorder = MeetingRecorderStatus{false, std::string("<i>bot</i> failed")};
  meetings->refresh();
  EXPECT_FALSE(meetings->statusDot()->isHidden());
  EXPECT_EQ(meetings->statusDot()->label()->text(), "Starting\u2026");
  EXPECT_FALSE(meetings->lastErrorSection()->isHidden());
  EXPECT_EQ(meetings->lastErrorText()->text(), "<i>bot</i> failed");
  EXPECT_EQ(meetings->lastErrorText()->textFormat(), Qt::PlainText);
  recorder = MeetingRecorderStatus{true, std::nullopt};
  meetings->refresh();
  EXPECT_EQ(meetings->statusDot()->label()->text(), "Ready");
  EXPECT_TRUE(meetings->lastErrorSection()->isHidden());

  // Off: the dot stays with the recorder, the rest follows the switch; the
  // notify switch greys out keeping its value.
  const bool notify = state->notifyOnMeetingDetected();
  meetings->recordToggle()->checkBox()->click();
  EXPECT_TRUE(meetings->privacySection()->isHidden());
  EXPECT_FALSE(meetings->notifyToggle()->isEnabled());
  EXPECT_EQ(meetings->notifyToggle()->isChecked(), notify);
}

TEST_F(SettingsWindowTest, PermissionsPageShowsHintsReadyGuideOrHelpLine) {
  auto state = signedIn();
  setPermissions("authorized", "denied", *state);
  state->openSettings(SettingsPage::permissions);
  PermissionsPage* permissions = page<PermissionsPage>(*state);
  ASSERT_NE(permissions, nullptr);
  EXPECT_EQ(permissions->microphoneRow()->statusText(), "Authorized");
  ASSERT_NE(permissions->accessibilityRow()->grantButton(), nullptr);
  EXPECT_FALSE(permissions->accessibilityHint()->isHidden());
  EXPECT_TRUE(permissions->readyPanel()->isHidden());
  EXPECT_FALSE(permissions->helpLine()->isHidden());
  // Screen capture asks no grant on this desktop.
  ASSERT_NE(permissions->screenRecordingRow(), nullptr);
  EXPECT_EQ(permissions->screenRecordingRow()->statusText(), "Not needed");
  EXPECT_TRUE(permissions->screenRecordingHint()->isHidden());

  // The help page is public: it opens without the access token.
  QTest::mouseClick(permissions->helpLine()->link(), Qt::LeftButton);
  EXPECT_EQ(desktop.openedURLs(), std::vector<std::string>{std::string(kWebBase) + "/install-help"});

  // The row's button asks again, which grants what the desktop now allows.
  desktop.setPermissionRequestAnswer("accessibility", "authorized");
  desktop.setPermission("accessibility", "authorized");
  QTest::mouseClick(permissions->accessibilityRow()->grantButton(), Qt::LeftButton);
  scheduler.runUntilIdle();
  EXPECT_EQ(state->accessibilityPermissionStatus(), PermissionStatus::authorized);
  EXPECT_EQ(permissions->accessibilityRow()->statusText(), "Authorized");
  EXPECT_TRUE(permissions->accessibilityHint()->isHidden());
  EXPECT_FALSE(permissions->readyPanel()->isHidden());
  EXPECT_TRUE(permissions->helpLine()->isHidden());
  // The guide names the installed shortcut.
  std::vector<QString> caps;
  for (QWidget* child : permissions->readyPanel()->findChildren<QWidget*>()) {
    if (child->accessibleName() == "Alt+Space") caps.push_back(child->accessibleName());
  }
  EXPECT_EQ(caps.size(), 2u);
}

// Where the desktop asks before the screen is captured, the hint under
// screen recording says when and where it asks; it goes once the desktop
// shared the screen.
TEST_F(SettingsWindowTest, ScreenRecordingHintNamesTheDesktopsSharingDialog) {
  screenCaptureAsksConsent = true;
  auto state = signedIn();
  desktop.setPermission("screenRecording", "denied");
  state->refreshPermissionStatuses();
  state->openSettings(SettingsPage::permissions);
  PermissionsPage* permissions = page<PermissionsPage>(*state);
  ASSERT_NE(permissions, nullptr);
  ASSERT_NE(permissions->screenRecordingRow()->grantButton(), nullptr);
  EXPECT_FALSE(permissions->screenRecordingHint()->isHidden());
  EXPECT_EQ(permissions->screenRecordingHint()->text(),
            QString::fromUtf16(u"\u26A0\uFE0F The desktop asks when a meeting recording starts \u2014 allow "
                               u"sharing in its screen-sharing dialog, which may remember your choice"));

  desktop.setPermission("screenRecording", "authorized");
  state->refreshPermissionStatuses();
  EXPECT_TRUE(permissions->screenRecordingHint()->isHidden());
}

TEST(PermissionRowTest, StatusesShowTheirLabelOrTheGrantButton) {
  const struct {
    PermissionStatus status;
    QString text;
    bool button;
  } cases[] = {{PermissionStatus::unknown, "Unknown", false},
               {PermissionStatus::notDetermined, "", true},
               {PermissionStatus::denied, "", true},
               {PermissionStatus::restricted, "Restricted", false},
               {PermissionStatus::authorized, "Authorized", false}};
  for (const auto& c : cases) {
    int actions = 0;
    int settings = 0;
    PermissionRow row({"Microphone", "Needed", [&] { ++actions; }, [&] { ++settings; }}, c.status);
    EXPECT_EQ(row.statusText(), c.text) << toString(c.status);
    ASSERT_EQ(row.grantButton() != nullptr, c.button) << toString(c.status);
    if (!c.button) continue;
    row.grantButton()->click();
    EXPECT_EQ(actions, c.status == PermissionStatus::notDetermined ? 1 : 0);
    EXPECT_EQ(settings, c.status == PermissionStatus::denied ? 1 : 0);
  }
  // Denied without a settings action: the button is there and does nothing.
  int actions = 0;
  PermissionRow row({"Accessibility", "Needed", [&] { ++actions; }, {}}, PermissionStatus::denied);
  ASSERT_NE(row.grantButton(), nullptr);
  row.grantButton()->click();
  EXPECT_EQ(actions, 0);
  row.setStatus(PermissionStatus::authorized);
  EXPECT_EQ(row.grantButton(), nullptr);
  EXPECT_EQ(row.statusText(), "Authorized");
}

TEST_F(SettingsWindowTest, ModesPageMarksTheSelectedModeAndARowClickSelects) {
  auto state = signedIn();
  state->setSelectedMode(SayMode::note);
  state->openSettings(SettingsPage::modes);
  ModesPage* modes = page<ModesPage>(*state);
  ASSERT_NE(modes, nullptr);
  std::vector<QString> titles;
  for (ModeRow* row : modes->rows()) {
    titles.push_back(row->text());
    EXPECT_EQ(row->isSelected(), row->mode() == SayMode::note);
  }
  EXPECT_EQ(titles, (std::vector<QString>{"Dictation", "Note", "Message", "Article"}));
  EXPECT_EQ(modes->ultraDetails(), nullptr);

  // A click in the empty space of a row selects its mode.
  ModeRow* message = modes->rows()[2];
  message->resize(600, message->sizeHint().height());
  QTest::mouseClick(message, Qt::LeftButton, {}, QPoint(450, message->height() - 2));
  EXPECT_EQ(state->selectedMode(), SayMode::message);
  EXPECT_TRUE(modes->rows()[2]->isSelected());
  EXPECT_FALSE(modes->rows()[1]->isSelected());
}

}  // namespace
}  // namespace quill::test
