#pragma once
// AppState: the application's one central state. It holds the settings, the
// state of the current recording, the selected mode, the sign-in, the user,
// the history and the permission states; views observe its signals and every
// road reports back into it.
//
// Confined to the main thread. Work that finishes elsewhere hops back through
// the main queue and holds the state weakly (QPointer). Settings are stored
// by their setters at once; a stored value of the wrong type reads as absent.
// Tokens live in the secret store.

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "quill/account/environment.h"
#include "quill/account/oauth_error.h"
#include "quill/account/pending_sign_in.h"
#include "quill/account/permission_status.h"
#include "quill/account/qm_oauth_response.h"
#include "quill/account/usage_stats_response.h"
#include "quill/account/user_response.h"
#include "quill/core/history_item.h"
#include "quill/core/saved_meeting.h"
#include "quill/interface/say_mode.h"
#include "quill/interface/settings_page.h"

namespace base {
class Executor;
class HttpClient;
}  // namespace base
namespace platform {
class Alerts;
class SettingsStore;
class SecretStore;
class LoginItems;
class Workspace;
}  // namespace platform

namespace quill {

class AccountAPI;
class AnalyticsService;
class Console;
class HistoryStore;
class SettingsWindowController;
class TokenRefresher;

class AppState : public QObject {
  Q_OBJECT

 public:
  // Everything the state works with; all of it outlives the state.
  struct Services {
    std::shared_ptr<platform::SettingsStore> settings;
    std::shared_ptr<platform::SecretStore> secrets;
    std::shared_ptr<platform::LoginItems> loginItems;
    // Opens the sign-in pages in the browser; may be null (nothing opens).
    std::shared_ptr<platform::Workspace> workspace;
    // Modal alerts (the session-expired alert); may be null (not shown).
    std::shared_ptr<platform::Alerts> alerts;
    // The network session of the product API; may be null (no network).
    base::HttpClient* http = nullptr;
    AnalyticsService* analytics = nullptr;
    Console* console = nullptr;
    base::Executor* mainQueue = nullptr;
    const base::Clock* clock = nullptr;
    bool developmentEnvironment = false;
    ServerAddresses addresses;
    // The identifier of the user's current locale, e.g. "en_US".
    std::function<std::string()> currentLocaleIdentifier;
    // Whether this machine can record meetings at all; fixed for the process.
    bool supportsMeetingRecording = false;
  };

  // Runs the whole start-up: loads every setting with its default, registers
  // the login item, loads the history and opens the settings window when the
  // user is not signed in. Nothing in it can stop the application starting.
  explicit AppState(Services services, QObject* parent = nullptr);
  ~AppState() override;

  // --- Published settings; every setter stores the value at once. ---
  bool playSoundEffects() const { return playSoundEffects_; }
  void setPlaySoundEffects(bool value);
  bool useScreenContext() const { return useScreenContext_; }
  void setUseScreenContext(bool value);
  SayMode selectedMode() const { return selectedMode_; }
  void setSelectedMode(SayMode mode);
  bool meetingRecordingEnabled() const { return meetingRecordingEnabled_; }
  void setMeetingRecordingEnabled(bool value);
  bool notifyOnMeetingDetected() const { return notifyOnMeetingDetected_; }
  void setNotifyOnMeetingDetected(bool value);
  std::optional<std::int64_t> lifetimeWordsUsed() const { return lifetimeWordsUsed_; }
  void setLifetimeWordsUsed(std::optional<std::int64_t> value);
  bool startAtLogin() const { return startAtLogin_; }
  void setStartAtLogin(bool value);

  // --- Sign-in. The tokens are kept in the secret store. ---
  const std::optional<std::string>& accessToken() const { return accessToken_; }
  void setAccessToken(std::optional<std::string> token);
  std::optional<std::string> qmRefreshToken() const;
  void setQmRefreshToken(const std::optional<std::string>& token);
  std::optional<base::SystemTime> qmAccessTokenExpiresAt() const;
  void setQmAccessTokenExpiresAt(std::optional<base::SystemTime> date);
  bool hasCompletedLoginBefore() const;
  void setHasCompletedLoginBefore(bool value);

  const std::optional<UserResponse>& user() const { return user_; }
  void setUser(std::optional<UserResponse> user);
  // Stores `user` under "settings.userData" (JSON; no user is stored as null).
  void saveUser();

  // --- Recording state. ---
  bool isRecording() const { return isRecording_; }
  void setIsRecording(bool value);
  bool isUploading() const { return isUploading_; }
  void setIsUploading(bool value);
  double currentAudioLevel() const { return currentAudioLevel_; }
  void setCurrentAudioLevel(double level);
  const std::optional<std::string>& transcriptionResult() const { return transcriptionResult_; }
  void setTranscriptionResult(std::optional<std::string> text);
  bool showingTranscriptionResult() const { return showingTranscriptionResult_; }
  void setShowingTranscriptionResult(bool value);

  // --- Permissions (unknown until first read). ---
  PermissionStatus accessibilityPermissionStatus() const { return accessibilityPermissionStatus_; }
  PermissionStatus microphonePermissionStatus() const { return microphonePermissionStatus_; }
  PermissionStatus screenRecordingPermissionStatus() const { return screenRecordingPermissionStatus_; }

  // --- Locale. ---
  const std::string& currentLocale() const { return currentLocale_; }
  // The system locale changed; may be called on any thread.
  void localeDidChange();

  // --- Meetings. ---
  bool supportsMeetingRecording() const { return services_.supportsMeetingRecording; }
  // Brings meeting recording into step with the settings and the sign-in.
  void setUpMeetingRecording();

  // --- History, newest first, at most 100 entries. ---
  const std::vector<HistoryItem>& historyItems() const { return historyItems_; }
  void loadHistory();
  void saveHistory();
  // Records a dictation result with the mode of the run that produced it.
  // Text is trimmed; a text that trims to nothing adds nothing.
  void addDictationToHistory(const std::string& text, SayMode mode);
  void addMeetingToHistory(const SavedMeeting& meeting);
  static constexpr std::size_t kHistoryLimit = 100;

  // --- Login item. ---
  void registerLoginItem();
  void unregisterLoginItem();

  // --- Settings window, menu and URL entry points. ---
  void openSettings(SettingsPage page);
  SettingsWindowController* settingsWindowController() const { return settingsWindowController_.get(); }
  void toggleRecording();
  // Every address delivered through the application's URL scheme.
  void handleURL(const std::string& url);
  // Sends "First Dictation" the first time a result is delivered on this machine.
  void trackFirstDictationIfNeeded();
  void showNotification(const std::string& title, const std::string& body);

  // --- Browser sign-in with an authorization code and PKCE, token refresh,
  // session expiry and account data (defined in app/account/src/
  // app_state_account.cc). Main thread only. Asynchronous operations report
  // through their completion on a later turn of the main queue; they hold
  // the state weakly and do nothing once it is gone.

  // Opens the web site's login (sign-up) page with a new PKCE request; only
  // the latest request can complete.
  void signIn();
  void signUp();
  // The pending request (in memory only).
  const std::optional<std::string>& oauthCodeVerifier() const { return pendingSignIn_.codeVerifier(); }
  const std::optional<std::string>& oauthState() const { return pendingSignIn_.state(); }
  // Checks a callback address against the pending request and consumes it.
  base::Result<AuthorizationGrant, OAuthError> handleOAuthCallback(const std::string& address);
  void exchangeCodeForTokens(const std::string& code, const std::string& verifier,
                             std::function<void(base::Result<QMOAuthResponse, OAuthError>)> done);
  // New access token, refresh token (when the reply has one) and expiry.
  void storeTokens(const QMOAuthResponse& reply);
  void handleOAuthSuccess(const QMOAuthResponse& reply);
  void handleOAuthFailure(const OAuthError& error);

  // True: go on with the current access token (refreshed or unchanged).
  // False: there is no usable sign-in. Concurrent refreshes share one request.
  void refreshTokenIfNeeded(bool force, std::function<void(bool)> done);
  // The refresh grant with `refreshToken`, joined with one in flight;
  // answers as refreshTokenIfNeeded() does.
  void requestTokenRefresh(const std::string& refreshToken, std::function<void(bool)> done);
  // Signs out, forgets the refresh token and its expiry and shows the
  // "Session expired" alert, on a later turn of the main queue; calls while
  // one is pending or showing add nothing.
  void handleSessionExpired();
  static constexpr std::chrono::seconds kRefreshMargin{300};

  void loadAccountData(std::function<void()> done = {});
  void fetchUserData(std::function<void()> done = {});
  void fetchUsageStats(std::function<void(base::Result<UsageStatsResponse>)> done);
  // Applies the counter on a later turn of the main queue.
  void applyUsageStats(const UsageStatsResponse& stats);
  void refreshAccount(std::function<void()> done = {});
  // `address` with the access token for the web site (see authenticated_web_url.h).
  std::optional<std::string> authenticatedWebURL(const std::string& address) const;
  // Ends the sign-in: tokens (the refresh token and its expiry too), user and
  // usage counter go; "Logout" is sent and the analytics identity reset.
  void signOut();

  bool developmentEnvironment() const { return services_.developmentEnvironment; }
  const ServerAddresses& serverAddresses() const { return services_.addresses; }
  AnalyticsService& analytics() const { return *services_.analytics; }

 signals:
  void playSoundEffectsChanged();
  void useScreenContextChanged();
  void selectedModeChanged();
  void meetingRecordingEnabledChanged();
  void notifyOnMeetingDetectedChanged();
  void lifetimeWordsUsedChanged();
  void startAtLoginChanged();
  void accessTokenChanged();
  void userChanged();
  void isRecordingChanged();
  void isUploadingChanged();
  void currentAudioLevelChanged();
  void transcriptionResultChanged();
  void showingTranscriptionResultChanged();
  void permissionStatusesChanged();
  void currentLocaleChanged();
  void historyItemsChanged();
  // The meeting-recording objects were set up or torn down.
  void meetingRecordingChanged();

 private:
  void loadStoredSettings();
  void loadTokens();
  void print(const std::string& line) const;
  void insertHistoryItem(HistoryItem item);
  void preloadUltraModelIfNeeded();
  void beginAuthorization(std::string_view path, std::string_view pageName, bool trackClick);
  void applyFetchedUser(const UserResponse& user);
  void clearInvalidSession();
  void answerLater(std::function<void(bool)> done, bool answer);

  Services services_;
  std::unique_ptr<HistoryStore> historyStore_;
  std::unique_ptr<SettingsWindowController> settingsWindowController_;
  std::unique_ptr<AccountAPI> accountAPI_;
  std::unique_ptr<TokenRefresher> tokenRefresher_;
  PendingSignIn pendingSignIn_;
  // Changes when a session ends or a new one begins, so replies that belong
  // to an earlier session are dropped.
  std::uint64_t sessionGeneration_ = 0;
  bool sessionExpiryPending_ = false;

  bool playSoundEffects_ = true;
  bool useScreenContext_ = false;
  SayMode selectedMode_ = SayMode::dictation;
  bool meetingRecordingEnabled_ = false;
  bool notifyOnMeetingDetected_ = true;
  std::optional<std::int64_t> lifetimeWordsUsed_;
  bool startAtLogin_ = true;
  std::optional<std::string> accessToken_;
  std::optional<UserResponse> user_;
  bool isRecording_ = false;
  bool isUploading_ = false;
  double currentAudioLevel_ = 0;
  std::optional<std::string> transcriptionResult_;
  bool showingTranscriptionResult_ = false;
  PermissionStatus accessibilityPermissionStatus_ = PermissionStatus::unknown;
  PermissionStatus microphonePermissionStatus_ = PermissionStatus::unknown;
  PermissionStatus screenRecordingPermissionStatus_ = PermissionStatus::unknown;
  std::string currentLocale_;
  std::vector<HistoryItem> historyItems_;
};

}  // namespace quill
