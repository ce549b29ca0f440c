#include "quill/core/app_state.h"

#include <gtest/gtest.h>

#include <functional>

#include "app_state_fixture.h"
#include "platform/secret_store.h"
#include "quill/core/settings_keys.h"
#include "quill/interface/settings_window_controller.h"

namespace quill::test {
namespace {

using platform::SettingValue;

TEST_F(AppStateTest, FirstLaunchUsesDefaultsRegistersLoginItemAndOpensAccountPage) {
  auto state = makeState();
  EXPECT_TRUE(state->playSoundEffects());
  EXPECT_FALSE(state->useScreenContext());
  EXPECT_EQ(state->selectedMode(), SayMode::dictation);
  EXPECT_TRUE(state->startAtLogin());
  EXPECT_FALSE(state->meetingRecordingEnabled());
  EXPECT_TRUE(state->notifyOnMeetingDetected());
  EXPECT_FALSE(state->user());
  EXPECT_FALSE(state->accessToken());
  EXPECT_FALSE(state->lifetimeWordsUsed());
  EXPECT_EQ(state->currentLocale(), "en_US");
  EXPECT_TRUE(state->historyItems().empty());
  EXPECT_EQ(loginItems->status(), platform::LoginItemStatus::enabled);
  ASSERT_NE(settingsWindow(*state), nullptr);
  EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::account);

  // The account page of a signed-out user is the login view.
  auto captured = client->captured();
  ASSERT_EQ(captured.size(), 3u);
  EXPECT_EQ(captured[0], "App Launched");
  EXPECT_EQ(captured[1], "Settings Viewed");
  EXPECT_EQ(captured[2], "Login Screen Viewed");
  EXPECT_EQ(client->events[client->events.size() - 2].properties.at("Source"),
            AnalyticsValue(std::string("unauthenticated")));
  // Loading defaults writes nothing but the installed hot key, Alt+Space.
  EXPECT_EQ(settings->keys(), (std::vector<std::string>{"shortcut.keyCode", "shortcut.modifiers"}));
  EXPECT_EQ(settings->intValue(keys::kShortcutKeyCode), 49);
  EXPECT_EQ(settings->intValue(keys::kShortcutModifiers), 0x80000);
}

// Every persisted key: written through a second-launch round trip.
struct SettingCase {
  const char* name;
  std::function<void(AppState&)> change;
  std::function<bool(const AppState&)> changed;
};

TEST_F(AppStateTest, EverySettingIsStoredAndReadBackByTheNextLaunch) {
  const base::SystemTime expiry = base::SystemTime(std::chrono::seconds(1'900'000'000));
  const std::vector<SettingCase> cases{
      {"playSoundEffects", [](AppState& s) { s.setPlaySoundEffects(false); },
       [](const AppState& s) { return !s.playSoundEffects(); }},
      {"useScreenContext", [](AppState& s) { s.setUseScreenContext(true); },
       [](const AppState& s) { return s.useScreenContext(); }},
      {"selectedMode", [](AppState& s) { s.setSelectedMode(SayMode::article); },
       [](const AppState& s) { return s.selectedMode() == SayMode::article; }},
      {"userData", [](AppState& s) { s.setUser(UserResponse{"u1", "ada@example.com"}); s.saveUser(); },
       [](const AppState& s) { return s.user() == UserResponse{"u1", "ada@example.com"}; }},
      {"lifetimeWordsUsed", [](AppState& s) { s.setLifetimeWordsUsed(1234); },
       [](const AppState& s) { return s.lifetimeWordsUsed() == 1234; }},
      {"startAtLogin", [](AppState& s) { s.setStartAtLogin(false); },
       [](const AppState& s) { return !s.startAtLogin(); }},
      {"meetingRecordingEnabled", [](AppState& s) { s.setMeetingRecordingEnabled(true); },
       [](const AppState& s) { return s.meetingRecordingEnabled(); }},
      {"notifyOnMeetingDetected", [](AppState& s) { s.setNotifyOnMeetingDetected(false); },
       [](const AppState& s) { return !s.notifyOnMeetingDetected(); }},
      {"accessToken", [](AppState& s) { s.setAccessToken("access-1"); },
       [](const AppState& s) { return s.accessToken() == "access-1"; }},
      {"qmRefreshToken", [](AppState& s) { s.setQmRefreshToken("refresh-1"); },
       [](const AppState& s) { return s.qmRefreshToken() == "refresh-1"; }},
      {"qmAccessTokenExpiresAt", [expiry](AppState& s) { s.setQmAccessTokenExpiresAt(expiry); },
       [expiry](const AppState& s) { return s.qmAccessTokenExpiresAt() == expiry; }},
      {"hasCompletedLoginBefore", [](AppState& s) { s.setHasCompletedLoginBefore(true); },
       [](const AppState& s) { return s.hasCompletedLoginBefore(); }},
  };

  {
    auto first = makeState();
    for (const auto& c : cases) {
      EXPECT_FALSE(c.changed(*first)) << c.name << " does not start at its default";
      c.change(*first);
      EXPECT_TRUE(c.changed(*first)) << c.name;
    }
    scheduler.runUntilIdle();
  }
  auto second = makeState();
  for (const auto& c : cases) EXPECT_TRUE(c.changed(*second)) << c.name << " was not read back";

  // Tokens are secrets: none of them is in the settings file.
  for (const auto& key : settings->keys()) {
    if (auto text = settings->stringValue(key)) {
      EXPECT_EQ(text->find("access-1"), std::string::npos) << key;
      EXPECT_EQ(text->find("refresh-1"), std::string::npos) << key;
    }
  }
  EXPECT_EQ(desktop.secret("accessToken"), "access-1");
  EXPECT_EQ(desktop.secret("refreshToken"), "refresh-1");
  EXPECT_EQ(settings->doubleValue(keys::kAccessTokenExpiresAt), 1'900'000'000.0);
}

TEST_F(AppStateTest, StoredModesDecodeTolerantly) {
  const std::vector<std::pair<std::string, SayMode>> table{
      {"ultra", SayMode::dictation}, {"email", SayMode::message}, {"Note", SayMode::dictation},
      {"note", SayMode::note},       {"prompt", SayMode::dictation}};
  for (const auto& [stored, expected] : table) {
    settings->set(keys::kSelectedMode, stored);
    EXPECT_EQ(makeState()->selectedMode(), expected) << stored;
  }
  // The change handler stores "ultra" like any other mode; it reads back as dictation.
  makeState()->setSelectedMode(SayMode::ultra);
  EXPECT_EQ(settings->stringValue(keys::kSelectedMode), "ultra");
  EXPECT_EQ(makeState()->selectedMode(), SayMode::dictation);
}

TEST_F(AppStateTest, ValuesOfTheWrongTypeReadAsAbsent) {
  settings->set(keys::kPlaySoundEffects, std::string("false"));
  settings->set(keys::kUseScreenContext, std::string("true"));
  settings->set(keys::kLifetimeWordsUsed, std::string("12"));
  settings->set(keys::kStartAtLogin, std::int64_t{0});
  settings->set(keys::kUserData, platform::Bytes{'{', '}'});
  auto state = makeState();
  EXPECT_TRUE(state->playSoundEffects());
  EXPECT_FALSE(state->useScreenContext());
  EXPECT_FALSE(state->lifetimeWordsUsed());
  EXPECT_TRUE(state->startAtLogin());
  EXPECT_FALSE(state->user());
  // The undecodable user data stays where it is.
  EXPECT_TRUE(settings->dataValue(keys::kUserData));
}

TEST_F(AppStateTest, NoUserIsStoredAsJsonNull) {
  auto state = makeState();
  state->setUser(std::nullopt);
  state->saveUser();
  auto data = settings->dataValue(keys::kUserData);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->begin(), data->end()), "null");
  EXPECT_FALSE(makeState()->user());
}

TEST_F(AppStateTest, ATokenLeftInTheSettingsFileMovesToTheSecretStore) {
  settings->set(keys::kLegacyAccessToken, std::string("old-access"));
  settings->set(keys::kLegacyRefreshToken, std::string("old-refresh"));
  auto state = makeState();
  EXPECT_EQ(state->accessToken(), "old-access");
  EXPECT_EQ(state->qmRefreshToken(), "old-refresh");
  EXPECT_FALSE(settings->value(keys::kLegacyAccessToken));
  EXPECT_FALSE(settings->value(keys::kLegacyRefreshToken));
  // Signed in: no settings window at start-up.
  EXPECT_EQ(settingsWindow(*state), nullptr);
}

TEST_F(AppStateTest, ATokenTheSecretStoreRefusesEndsTheSessionVisibly) {
  for (auto operation : {platform::sim::operation::readSecret, platform::sim::operation::writeSecret}) {
    desktop.setFailure(operation, base::Error{"secrets.unavailable", "no secret service"});
  }
  settings->set(keys::kLegacyAccessToken, std::string("old-access"));
  secretsQueueForTest = scheduler.makeQueue("Secrets");
  auto state = makeState();
  scheduler.runUntilIdle();
  EXPECT_TRUE(settings->value(keys::kLegacyAccessToken));  // not moved, so not lost

  state->setUser(UserResponse{"user-1", "ada@example.com"});
  state->saveUser();
  state->setAccessToken("new");
  state->setQmRefreshToken("new-refresh");
  scheduler.runUntilIdle();
  // Signed out, not signed in with nothing behind it; told once, and why.
  EXPECT_FALSE(state->accessToken());
  EXPECT_FALSE(state->qmRefreshToken());
  EXPECT_FALSE(state->user());
  EXPECT_FALSE(settings->value(keys::kUserData));
  auto alerts = alertsShown();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "Sign-in not kept");
  EXPECT_NE(alerts[0].message.find("No secret service answers on this desktop"), std::string::npos);
  EXPECT_NE(alerts[0].message.find("no secret service"), std::string::npos);
  EXPECT_NE(dailyLog().find("[ERROR] ❌ Could not store the access token in the secret store: no secret service"),
            std::string::npos);
  EXPECT_EQ(output().find("new\n"), std::string::npos);
}

TEST_F(AppStateTest, TheSecretStoreIsReadAndWrittenOffTheMainQueue) {
  auto secretsQueue = scheduler.makeQueue("Secrets");
  struct Counting : platform::SecretStore {
    std::shared_ptr<platform::SecretStore> inner;
    base::Executor* queue = nullptr;
    int offQueue = 0;
    void check() const {
      if (!queue->isCurrent()) const_cast<Counting*>(this)->offQueue++;
    }
    base::Result<std::optional<std::string>> read(std::string_view account) const override {
      check();
      return inner->read(account);
    }
    base::Status write(std::string_view account, std::string_view secret) override {
      check();
      return inner->write(account, secret);
    }
    base::Status remove(std::string_view account) override {
      check();
      return inner->remove(account);
    }
  };
  auto counting = std::make_shared<Counting>();
  counting->inner = secrets;
  counting->queue = secretsQueue.get();
  secrets = counting;
  desktop.setSecret(keys::kAccessTokenSecret, "stored-access");
  desktop.setSecret(keys::kRefreshTokenSecret, "stored-refresh");
  const std::string user = R"({"id":"user-1","email":"ada@example.com"})";
  settings->set(keys::kUserData, platform::Bytes(user.begin(), user.end()));
  secretsQueueForTest = secretsQueue;

  auto state = makeState();
  // Nothing decided before the store answered: neither signed in nor the
  // sign-in view.
  EXPECT_FALSE(state->accessToken());
  EXPECT_EQ(settingsWindow(*state), nullptr);
  scheduler.runUntilIdle();
  EXPECT_EQ(state->accessToken(), "stored-access");
  EXPECT_EQ(state->qmRefreshToken(), "stored-refresh");
  EXPECT_EQ(settingsWindow(*state), nullptr);  // signed in, permissions granted

  state->setAccessToken("fresh");
  EXPECT_EQ(desktop.secret(keys::kAccessTokenSecret), "stored-access");  // not yet: queued
  scheduler.runUntilIdle();
  EXPECT_EQ(desktop.secret(keys::kAccessTokenSecret), "fresh");
  EXPECT_EQ(counting->offQueue, 0);
}

TEST_F(AppStateTest, AStoredUserWithoutATokenStartsAtTheSignInView) {
  const std::string user = R"({"id":"user-1","email":"ada@example.com"})";
  struct Case {
    const char* name;
    bool storeAnswers;
  };
  for (const Case& c : {Case{"no token stored", true}, Case{"store unreachable", false}}) {
    SCOPED_TRACE(c.name);
    settings->set(keys::kUserData, platform::Bytes(user.begin(), user.end()));
    if (!c.storeAnswers) {
      desktop.setFailure(platform::sim::operation::readSecret, base::Error{"secrets.unavailable", "no secret service"});
    }
    auto state = makeState();
    EXPECT_FALSE(state->user());
    EXPECT_NE(settingsWindow(*state), nullptr);
    // An unreachable store may hold the token still: the user stays stored
    // for the next start.
    EXPECT_EQ(settings->value(keys::kUserData).has_value(), !c.storeAnswers);
  }
  EXPECT_NE(dailyLog().find("[ERROR] ⚠️ Could not read the access token from the secret store: no secret service"),
            std::string::npos);
}

TEST_F(AppStateTest, LaunchAtLoginFollowsTheSetting) {
  settings->set(keys::kStartAtLogin, false);
  auto state = makeState();
  using Call = platform::sim::LoginItemCall;
  EXPECT_TRUE(desktop.loginItemCalls().empty());  // not registered: nothing to undo

  state->setStartAtLogin(true);
  state->setStartAtLogin(true);  // already enabled: nothing to do
  state->setStartAtLogin(false);
  EXPECT_EQ(desktop.loginItemCalls(), (std::vector<Call>{Call::registerMainApp, Call::unregisterMainApp}));

  desktop.setFailure(platform::sim::operation::registerLoginItem, base::Error{"login.denied", "not allowed"});
  state->setStartAtLogin(true);
  EXPECT_NE(output().find("Failed to register app for launch at login: not allowed"), std::string::npos);
  EXPECT_EQ(settings->boolValue(keys::kStartAtLogin), true);
}

TEST_F(AppStateTest, LocaleChangesArriveOnALaterTurnOfTheMainQueue) {
  auto state = makeState();
  locale = "de_DE";
  state->localeDidChange();
  EXPECT_EQ(state->currentLocale(), "en_US");
  scheduler.runUntilIdle();
  EXPECT_EQ(state->currentLocale(), "de_DE");
  EXPECT_NE(output().find("Locale changed to: de_DE"), std::string::npos);

  // A change that arrives after the state is gone does nothing.
  state->localeDidChange();
  state.reset();
  EXPECT_NO_FATAL_FAILURE(scheduler.runUntilIdle());
}

TEST_F(AppStateTest, SettingChangesSendTheirAnalyticsEvents) {
  auto state = makeState();
  client->events.clear();
  state->setPlaySoundEffects(false);
  state->setUseScreenContext(true);
  state->setMeetingRecordingEnabled(true);
  state->setNotifyOnMeetingDetected(false);
  std::vector<std::pair<std::string, bool>> sent;
  for (const auto& event : client->events) {
    ASSERT_EQ(event.name, "Setting Changed");
    sent.emplace_back(std::get<std::string>(event.properties.at("Setting")),
                      std::get<bool>(event.properties.at("Enabled")));
  }
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, bool>>{
                      {"sound_effects", false}, {"screen_context", true}, {"meeting_recording", true}}));
}

TEST_F(AppStateTest, FirstDictationIsSentOncePerMachine) {
  auto state = makeState();
  client->events.clear();
  state->trackFirstDictationIfNeeded();
  state->trackFirstDictationIfNeeded();
  ASSERT_EQ(client->events.size(), 1u);
  EXPECT_EQ(client->events[0].kind, "setOnce");
  EXPECT_EQ(client->events[0].name, "First Dictation");
  EXPECT_EQ(client->events[0].properties.at("first_dictation_at"),
            AnalyticsValue(std::string("2026-01-01T00:00:00Z")));
  EXPECT_EQ(settings->boolValue(keys::kFirstDictationTracked), true);
}

TEST_F(AppStateTest, SettingsWindowOpensOnTheAskedPageOnlyForASignedInUser) {
  auto state = makeState();
  state->openSettings(SettingsPage::history);
  EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::account);

  state->setUser(UserResponse{"u1", "ada@example.com"});
  state->openSettings(SettingsPage::history);
  EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::history);
  desktop.setPermission("accessibility", "denied");
  state->refreshPermissionStatuses();
  state->openSettings(SettingsPage::permissions);
  EXPECT_EQ(client->events.back().properties.at("Source"), AnalyticsValue(std::string("missing-permissions")));
}

// A signed-in start while dictation lacks the microphone or accessibility
// opens the settings window on the Permissions page; with both granted it
// opens none.
TEST_F(AppStateTest, ASignedInStartWithARequiredPermissionMissingOpensThePermissionsPage) {
  struct Case {
    const char* microphone;
    const char* accessibility;
    bool opensPermissions;
  };
  const Case cases[] = {
      {"denied", "authorized", true},
      {"authorized", "notDetermined", true},
      {"restricted", "denied", true},
      {"authorized", "authorized", false},
  };
  const std::string user = R"({"id":"user-1","email":"ada@example.com"})";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.microphone) + " microphone, " + c.accessibility + " accessibility");
    desktop.setSecret(keys::kAccessTokenSecret, "stored-access");
    settings->set(keys::kUserData, platform::Bytes(user.begin(), user.end()));
    desktop.setPermission("microphone", c.microphone);
    desktop.setPermission("accessibility", c.accessibility);
    client->events.clear();
    auto state = makeState();
    scheduler.runUntilIdle();
    ASSERT_EQ(state->accessToken(), "stored-access");
    if (!c.opensPermissions) {
      EXPECT_EQ(settingsWindow(*state), nullptr);
      continue;
    }
    ASSERT_NE(settingsWindow(*state), nullptr);
    EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::permissions);
    std::vector<AnalyticsProperties> viewed;
    for (const auto& event : client->events) {
      if (event.name == "Settings Viewed") viewed.push_back(event.properties);
    }
    EXPECT_EQ(viewed, (std::vector<AnalyticsProperties>{{{"Page", AnalyticsValue(std::string("Permissions"))},
                                                         {"Source", AnalyticsValue(std::string("missing-permissions"))}}}));
  }
}

TEST_F(AppStateTest, StartRecordingWithoutSignInOpensTheAccountPage) {
  auto state = makeState();
  settingsWindow(*state)->close();
  state->toggleRecording();
  ASSERT_NE(settingsWindow(*state), nullptr);
  EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::account);
}

TEST_F(AppStateTest, URLsAreRoutedByHost) {
  auto state = makeState();
  state->handleURL("quillmate://somewhere/else");
  EXPECT_NE(output().find("⚠️ Unhandled URL scheme:\n  → Scheme: quillmate\n  → Host: somewhere\n"
                          "  → Path: /else\n  → Query: nil\n"),
            std::string::npos);

  state->setUser(UserResponse{"u1", "ada@example.com"});
  state->openSettings(SettingsPage::history);
  state->handleURL("quillmate://refresh-account");
  EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::history);  // on a later turn
  scheduler.runUntilIdle();
  EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::account);
}

}  // namespace
}  // namespace quill::test
