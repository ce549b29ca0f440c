#include "quill/core/app_state.h"

#include <algorithm>
#include <chrono>

#include "base/executor.h"
#include "base/http_client.h"
#include "base/text.h"
#include "platform/hot_keys.h"
#include "platform/keyboard_layouts.h"
#include "platform/login_items.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "quill/account/account_api.h"
#include "quill/account/analytics_service.h"
#include "quill/account/permission_service.h"
#include "quill/account/token_refresher.h"
#include "quill/support/console.h"
#include "quill/core/app_windows.h"
#include "quill/core/history_store.h"
#include "quill/core/logger.h"
#include "quill/core/post_summary.h"
#include "quill/core/settings_keys.h"
#include "quill_road.h"

namespace quill {

namespace {
// The idle time-outs of the sessions' requests that set none of their own
// (every request of the roads sets its own 60 s).
constexpr std::chrono::seconds kUploadRequestTimeout{180};
constexpr std::chrono::seconds kMeetingRequestTimeout{120};
}  // namespace

AppState::AppState(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      historyStore_(std::make_unique<HistoryStore>(services_.settings, services_.console)),
      accountAPI_(std::make_unique<AccountAPI>(services_.http, *services_.mainQueue, services_.addresses.apiBaseURL)),
      tokenRefresher_(std::make_unique<TokenRefresher>(*accountAPI_)),
      toggleRequestRuns_(*services_.mainQueue, *services_.clock,
                         {.press = [this] { toggleRequestPressed(); }, .held = [this] { toggleRequestHeld(); }}),
      quill_(std::make_unique<QuillRoad>()) {
  if (services_.http) {
    uploadSession_ = std::make_unique<NetworkSession>(NetworkSession::Options{
        .http = services_.http, .network = services_.networkPaths, .requestTimeout = kUploadRequestTimeout});
    meetingSession_ = std::make_shared<NetworkSession>(NetworkSession::Options{
        .http = services_.http, .network = services_.networkPaths, .requestTimeout = kMeetingRequestTimeout});
  }
  // Start-up, in order. Values loaded here run no change handler.
  services_.analytics->track("App Launched");
  currentLocale_ = readCurrentLocale();
  loadStoredSettings();
  if (services_.makeWindows) windows_ = services_.makeWindows(*this);
  if (services_.keyboardLayouts) {
    auto observed = services_.keyboardLayouts->observeChanges([this] { localeDidChange(); });
    if (observed.ok()) {
      layoutChanges_ = std::move(observed.value());
    } else {
      print("⚠️ Keyboard layout changes cannot be followed: " + observed.error().message);
    }
  }

  if (startAtLogin_) {
    registerLoginItem();
  } else {
    unregisterLoginItem();
  }
  loadHistory();
  loadShortcut();
  refreshPermissionStatuses();
  if (services_.permissionService) {
    QPointer<AppState> weak(this);
    services_.permissionService->onPermissionChange = [weak] {
      if (weak) weak->refreshPermissionStatuses();
    };
  }
  preloadUltraModelIfNeeded();
  // The signed-in or signed-out road starts once the tokens are read.
  loadTokens();
}

void AppState::startSession() {
  if (accessToken_) {
    const PermissionCheck permissions = checkRequiredPermissions();
    // The account is loaded in the background; meeting recording is set up
    // once it is there.
    QPointer<AppState> weak(this);
    services_.mainQueue->async([weak] {
      if (!weak) return;
      weak->loadAccountData([weak] {
        if (weak) weak->setUpMeetingRecording();
      });
    });
    if (!permissions.granted) {
      openSettings(SettingsPage::permissions);
    } else if (services_.settingsWindowAtStart && windows_ && !windows_->settingsWindowShown()) {
      // Not the user's choice of a page: no "Settings Viewed". A window the
      // user opened meanwhile (an alert's button) keeps its page.
      windows_->openSettingsWindow(SettingsPage::account);
    }
  } else {
    openSettings(SettingsPage::account);
  }
}

AppState::~AppState() {
  // The windows go first: a view may still call into the state as it closes
  // (the shortcut recorder switches the hot key back on).
  windows_.reset();
  // Ends before anything else goes: a layout change may be arriving now.
  layoutChanges_.reset();
  if (services_.permissionService) services_.permissionService->onPermissionChange = nullptr;
  uploadTask_.cancel();
  quill_->stop();
  // No key press reaches a state that is going.
  if (registeredShortcut_) registeredShortcut_->setKeyDownHandler({});
}

namespace {

// Runs `work` with the secret store on the secrets queue and hands its result
// to `done` on the main queue, while the state lives. Without a secrets queue
// both run at once.
template <typename Result, typename Work>
void withSecrets(const AppState::Services& services, QPointer<AppState> weak, Work work,
                 std::function<void(Result)> done) {
  if (!services.secretsQueue) return done(work(*services.secrets));
  services.secretsQueue->async([store = services.secrets, main = services.mainQueue, weak, work = std::move(work),
                                done = std::move(done)]() mutable {
    auto result = std::make_shared<Result>(work(*store));
    main->async([weak, done = std::move(done), result] {
      if (weak) done(std::move(*result));
    });
  });
}

std::string unavailableReason(const base::Error& error) {
  if (error.code == "secrets.unavailable") {
    return "No secret service answers on this desktop (a keyring such as gnome-keyring must be running).";
  }
  if (error.code == "secrets.locked") return "The keyring is locked and was not unlocked.";
  return "The keyring refused to store it.";
}

}  // namespace

struct LoadedTokens {
  base::Result<std::optional<std::string>> access = std::optional<std::string>();
  base::Result<std::optional<std::string>> refresh = std::optional<std::string>();
  // Settings keys whose tokens are now in the store.
  std::vector<std::string_view> moved;
  std::vector<std::string> warnings;
};

void AppState::loadTokens() {
  // Moves a token that an earlier build left in the settings file into the
  // secret store; it leaves the settings file only once the move succeeded.
  // Settings are read and changed on the main thread; only the store's calls
  // go to the secrets queue.
  struct Legacy {
    std::string_view key;
    std::string_view account;
    std::string token;
  };
  std::vector<Legacy> legacy;
  for (const auto& [key, account] : {std::pair{keys::kLegacyAccessToken, keys::kAccessTokenSecret},
                                     std::pair{keys::kLegacyRefreshToken, keys::kRefreshTokenSecret}}) {
    if (!services_.settings->value(key)) continue;
    if (auto token = services_.settings->stringValue(key)) {
      legacy.push_back({key, account, *token});
    } else {
      services_.settings->remove(key);  // not a token at all
    }
  }
  auto work = [legacy = std::move(legacy)](platform::SecretStore& secrets) {
    LoadedTokens loaded;
    for (const auto& [key, account, token] : legacy) {
      auto existing = secrets.read(account);
      if (!existing.ok()) {
        loaded.warnings.push_back("⚠️ Could not move a token into the secret store: " + existing.error().message);
        continue;
      }
      if (!existing.value()) {
        if (auto written = secrets.write(account, token); !written.ok()) {
          loaded.warnings.push_back("⚠️ Could not move a token into the secret store: " + written.error().message);
          continue;
        }
      }
      loaded.moved.push_back(key);
    }
    loaded.access = secrets.read(keys::kAccessTokenSecret);
    loaded.refresh = secrets.read(keys::kRefreshTokenSecret);
    return loaded;
  };
  withSecrets<LoadedTokens>(services_, QPointer<AppState>(this), std::move(work),
                            [this](LoadedTokens loaded) { tokensLoaded(loaded); });
}

void AppState::tokensLoaded(const LoadedTokens& loaded) {
  for (const auto& line : loaded.warnings) print(line);
  for (auto key : loaded.moved) services_.settings->remove(key);
  // A sign-in (or sign-out) that came first has the newer tokens and has
  // started its own road.
  if (sessionGeneration_ != 0) return;
  if (loaded.access.ok()) {
    accessToken_ = loaded.access.value();
  } else {
    report("⚠️ Could not read the access token from the secret store: " + loaded.access.error().message,
           "ERROR");
  }
  if (loaded.refresh.ok()) {
    refreshToken_ = loaded.refresh.value();
  } else {
    report("⚠️ Could not read the refresh token from the secret store: " + loaded.refresh.error().message,
           "ERROR");
  }
  if (!accessToken_ && user_) {
    // A user without a token is not signed in: the account page shows the
    // sign-in view, not an e-mail that nothing works for. The stored user
    // goes only when the store answered that it holds no token.
    print("⚠️ A signed-in user was stored but no access token: showing the sign-in");
    user_.reset();
    if (loaded.access.ok()) services_.settings->remove(keys::kUserData);
    emit userChanged();
  }
  if (accessToken_) emit accessTokenChanged();
  startSession();
}

void AppState::loadStoredSettings() {
  const auto& settings = *services_.settings;
  playSoundEffects_ = settings.boolValue(keys::kPlaySoundEffects).value_or(true);
  useScreenContext_ = settings.boolValue(keys::kUseScreenContext).value_or(false);
  selectedMode_ = sayModeFromStoredValue(settings.stringValue(keys::kSelectedMode));
  if (auto data = settings.dataValue(keys::kUserData)) {
    user_ = UserResponse::fromJson(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (user_) services_.analytics->identify(*user_);
  }
  lifetimeWordsUsed_ = settings.intValue(keys::kLifetimeWordsUsed);
  startAtLogin_ = settings.boolValue(keys::kStartAtLogin).value_or(true);
  meetingRecordingEnabled_ = settings.boolValue(keys::kMeetingRecordingEnabled).value_or(false);
  notifyOnMeetingDetected_ = settings.boolValue(keys::kNotifyOnMeetingDetected).value_or(true);
}

void AppState::print(const std::string& line) const {
  if (services_.console) services_.console->print(line);
}

// --- Published settings ---

void AppState::setPlaySoundEffects(bool value) {
  playSoundEffects_ = value;
  emit playSoundEffectsChanged();
  services_.settings->set(keys::kPlaySoundEffects, value);
  services_.analytics->trackSettingChanged("sound_effects", value);
}

void AppState::setUseScreenContext(bool value) {
  useScreenContext_ = value;
  emit useScreenContextChanged();
  services_.settings->set(keys::kUseScreenContext, value);
  services_.analytics->trackSettingChanged("screen_context", value);
}

void AppState::setSelectedMode(SayMode mode) {
  selectedMode_ = mode;
  emit selectedModeChanged();
  services_.settings->set(keys::kSelectedMode, std::string(toString(mode)));
  preloadUltraModelIfNeeded();
}

void AppState::setMeetingRecordingEnabled(bool value) {
  meetingRecordingEnabled_ = value;
  emit meetingRecordingEnabledChanged();
  services_.settings->set(keys::kMeetingRecordingEnabled, value);
  services_.analytics->trackSettingChanged("meeting_recording", value);
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak] {
    if (weak) weak->setUpMeetingRecording();
  });
}

void AppState::setNotifyOnMeetingDetected(bool value) {
  notifyOnMeetingDetected_ = value;
  emit notifyOnMeetingDetectedChanged();
  services_.settings->set(keys::kNotifyOnMeetingDetected, value);
}

void AppState::setLifetimeWordsUsed(std::optional<std::int64_t> value) {
  lifetimeWordsUsed_ = value;
  emit lifetimeWordsUsedChanged();
  if (value) {
    services_.settings->set(keys::kLifetimeWordsUsed, *value);
  } else {
    services_.settings->remove(keys::kLifetimeWordsUsed);
  }
}

void AppState::setStartAtLogin(bool value) {
  startAtLogin_ = value;
  emit startAtLoginChanged();
  services_.settings->set(keys::kStartAtLogin, value);
  if (value) {
    registerLoginItem();
  } else {
    unregisterLoginItem();
  }
}

// --- Sign-in ---

void AppState::setAccessToken(std::optional<std::string> token) {
  accessToken_ = std::move(token);
  emit accessTokenChanged();
  keepToken(keys::kAccessTokenSecret, "access token", accessToken_);
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak] {
    if (weak) weak->setUpMeetingRecording();
  });
}

void AppState::setQmRefreshToken(const std::optional<std::string>& token) {
  refreshToken_ = token;
  keepToken(keys::kRefreshTokenSecret, "refresh token", token);
}

void AppState::keepToken(std::string_view account, std::string_view name, const std::optional<std::string>& token) {
  const std::uint64_t generation = sessionGeneration_;
  const bool storing = token.has_value();
  auto work = [account = std::string(account), token](platform::SecretStore& secrets) {
    return token ? secrets.write(account, *token) : secrets.remove(account);
  };
  withSecrets<base::Status>(
      services_, QPointer<AppState>(this), std::move(work),
      [this, generation, storing, name = std::string(name)](base::Status stored) {
        if (stored.ok()) return;
        report("❌ Could not " + std::string(storing ? "store" : "remove") + " the " + name +
                   " in the secret store: " + stored.error().message,
               "ERROR");
        if (storing) tokenNotKept(generation, stored.error());
      });
}

void AppState::tokenNotKept(std::uint64_t generation, const base::Error& error) {
  // Only the session whose token was refused ends, and only once: the other
  // token of the same sign-in may fail the same way right after.
  if (generation != sessionGeneration_ || (!accessToken_ && !refreshToken_)) return;
  ++sessionGeneration_;
  setAccessToken(std::nullopt);
  setQmRefreshToken(std::nullopt);
  setQmAccessTokenExpiresAt(std::nullopt);
  setUser(std::nullopt);
  saveUser();
  services_.settings->remove(keys::kUserData);
  showAlert("Sign-in not kept",
            "Quillmate could not store your sign-in in the desktop's keyring, so you are signed out. " +
                unavailableReason(error) + "\n\n" + error.message,
            false);
}

void AppState::report(const std::string& line, std::string_view level) const {
  // The daily log prints its line on the console as well.
  if (services_.logger) return services_.logger->log(line, level);
  print(line);
}

std::optional<base::SystemTime> AppState::qmAccessTokenExpiresAt() const {
  auto seconds = services_.settings->doubleValue(keys::kAccessTokenExpiresAt);
  if (!seconds) return std::nullopt;
  return base::SystemTime(std::chrono::duration_cast<base::SystemTime::duration>(
      std::chrono::duration<double>(*seconds)));
}

void AppState::setQmAccessTokenExpiresAt(std::optional<base::SystemTime> date) {
  if (date) {
    services_.settings->set(keys::kAccessTokenExpiresAt,
                            std::chrono::duration<double>(date->time_since_epoch()).count());
  } else {
    services_.settings->remove(keys::kAccessTokenExpiresAt);
  }
}

bool AppState::hasCompletedLoginBefore() const {
  return services_.settings->boolValue(keys::kHasCompletedLoginBefore).value_or(false);
}

void AppState::setHasCompletedLoginBefore(bool value) {
  services_.settings->set(keys::kHasCompletedLoginBefore, value);
}

void AppState::setUser(std::optional<UserResponse> user) {
  user_ = std::move(user);
  emit userChanged();
}

void AppState::saveUser() {
  const std::string json = user_ ? user_->toJson() : std::string("null");
  services_.settings->set(keys::kUserData, platform::Bytes(json.begin(), json.end()));
}

// --- Recording state ---

void AppState::setIsRecording(bool value) {
  isRecording_ = value;
  emit isRecordingChanged();
  if (value) {
    setTranscriptionResult(std::nullopt);
    setShowingTranscriptionResult(false);
    startDurationTimer();
    startEscapeKeyMonitor();
    if (windows_) windows_->showRecordingPanel();
  } else {
    stopDurationTimer();
    setCurrentAudioLevel(0);
  }
}

void AppState::setIsUploading(bool value) {
  isUploading_ = value;
  emit isUploadingChanged();
  if (value) {
    if (!isRecording_ && windows_) windows_->showRecordingPanel();
    return;
  }
  stopEscapeKeyMonitor();
  if (!isRecording_ && !showingTranscriptionResult_ && windows_) windows_->hideRecordingPanel();
}

void AppState::setCurrentAudioLevel(double level) {
  currentAudioLevel_ = level;
  emit currentAudioLevelChanged();
}

void AppState::setTranscriptionResult(std::optional<std::string> text) {
  transcriptionResult_ = std::move(text);
  emit transcriptionResultChanged();
}

void AppState::setShowingTranscriptionResult(bool value) {
  showingTranscriptionResult_ = value;
  emit showingTranscriptionResultChanged();
}

// --- Locale ---

std::string AppState::readCurrentLocale() const {
  if (services_.keyboardLayouts) {
    if (auto layout = services_.keyboardLayouts->current(); layout && !layout->localeIdentifier.empty()) {
      return layout->localeIdentifier;
    }
  }
  return services_.currentLocaleIdentifier ? services_.currentLocaleIdentifier() : std::string();
}

void AppState::localeDidChange() {
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak] {
    if (!weak) return;
    weak->currentLocale_ = weak->readCurrentLocale();
    emit weak->currentLocaleChanged();
    weak->print("Locale changed to: " + weak->currentLocale_);
  });
}

// --- History ---

void AppState::loadHistory() {
  historyItems_ = historyStore_->load();
  emit historyItemsChanged();
}

void AppState::saveHistory() { historyStore_->save(historyItems_); }

void AppState::insertHistoryItem(HistoryItem item) {
  historyItems_.insert(historyItems_.begin(), std::move(item));
  if (historyItems_.size() > kHistoryLimit) historyItems_.resize(kHistoryLimit);
  emit historyItemsChanged();
  saveHistory();
}

void AppState::addDictationToHistory(const std::string& text, SayMode mode) {
  std::string content(base::text::trim(text));
  if (content.empty()) return;
  HistoryItem item;
  item.id = base::Uuid::random();
  item.text = std::move(content);
  item.mode = std::string(toString(mode));
  item.createdAt = services_.clock->now();
  item.kind = HistoryItem::Kind::dictation;
  insertHistoryItem(std::move(item));
}

void AppState::addMeetingToHistory(const SavedMeeting& meeting) {
  HistoryItem item;
  item.id = base::Uuid::random();
  item.text = meeting.title;
  item.mode = "meeting";
  item.createdAt = services_.clock->now();
  item.kind = HistoryItem::Kind::meeting;
  item.postId = meeting.postId;
  item.durationSeconds = meeting.durationSeconds;
  insertHistoryItem(std::move(item));
  services_.analytics->trackSettingChanged("meeting_recorded", true);
}

void AppState::loadSummary(const std::string& postId, const base::Uuid& entryId) {
  if (!summariesInFlight_.insert(postId).second) return;
  QPointer<AppState> weak(this);
  refreshTokenIfNeeded(false, [weak, postId, entryId](bool usable) {
    if (!weak) return;
    if (!usable || !weak->accessToken_ || !weak->services_.http) {
      weak->summariesInFlight_.erase(postId);
      return;
    }
    AppState& self = *weak;
    self.services_.http->start(
        PostSummary::request(self.services_.addresses.apiBaseURL, postId, *self.accessToken_), *self.services_.mainQueue,
        [weak, postId, entryId](base::HttpResult result) {
          if (weak) weak->summariesInFlight_.erase(postId);
          if (!weak || !result.ok() || result->status != 200) return;
          auto reply = PostSummary::fromJson(result->body);
          if (!reply.ok() || !reply->summary || reply->summary->empty()) return;
          auto& items = weak->historyItems_;
          auto entry = std::find_if(items.begin(), items.end(), [&](const HistoryItem& item) { return item.id == entryId; });
          if (entry == items.end()) return;  // deleted or cleared meanwhile
          entry->summary = std::move(reply->summary);
          emit weak->historyItemsChanged();
          weak->saveHistory();
        });
  });
}

// --- Login item ---

void AppState::registerLoginItem() {
  auto& items = *services_.loginItems;
  if (items.status() == platform::LoginItemStatus::enabled) return;
  if (auto result = items.registerMainApp(); !result.ok()) {
    print("Failed to register app for launch at login: " + result.error().message);
  }
}

void AppState::unregisterLoginItem() {
  auto& items = *services_.loginItems;
  if (items.status() != platform::LoginItemStatus::enabled) return;
  if (auto result = items.unregisterMainApp(); !result.ok()) {
    print("Failed to unregister app for launch at login: " + result.error().message);
  }
}

// --- Settings window, menu and URLs ---

void AppState::openSettings(SettingsPage page) {
  // The pages show the permission states as they are now.
  refreshPermissionStatuses();
  std::string source = "user-click";
  if (!user_) {
    page = SettingsPage::account;
    source = "unauthenticated";
  } else if (page == SettingsPage::permissions &&
             (microphonePermissionStatus_ != PermissionStatus::authorized ||
              accessibilityPermissionStatus_ != PermissionStatus::authorized)) {
    source = "missing-permissions";
  }
  services_.analytics->trackSettingsViewed(std::string(toString(page)), source);
  if (windows_) windows_->openSettingsWindow(page);
}

void AppState::trackFirstDictationIfNeeded() {
  if (services_.settings->boolValue(keys::kFirstDictationTracked).value_or(false)) return;
  services_.settings->set(keys::kFirstDictationTracked, true);
  services_.analytics->trackFirstDictation();
}

void AppState::showNotification(const std::string& title, const std::string& body) {
  print("📢 Notification: " + title + " - " + body);
}

}  // namespace quill
